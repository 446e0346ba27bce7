// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's parallel port: the chip on the port's data and status lines, bit-banged.
//
// Opens: access to the port at PortAddress is asked of the system (ppdev, waiting a bounded time
// for another program to release the port, or direct port instructions when they are allowed),
// then the port's lines are set to their start state.
// Ready: access is granted for the address in use and the port has not failed since.
// Not ready: the reason the system gave for refusing access (no such port, no permission, held by
// another program).
#include "evaluation/evaluation.h"
#include "session/links.h"

namespace clinora::session {

namespace {

class ParallelPortLink final : public LinkKind {
public:
    const char* name() const override { return "parallel port"; }
    bool serves(const LinkRequest& r) const override { return r.way == LinkRequest::Way::ParallelPort && !r.simulated; }
    LinkState open(Evaluation& eval, const LinkRequest&) const override
    {
        std::string reason;
        if (!eval.port.enablePortAccess(reason))
            return {false, reason, false};
        eval.port.InitParallelPort();
        return {true, {}, true};
    }
    bool ready(const Evaluation& eval) const override { return eval.port.usable(); }
};

} // namespace

const LinkKind& parallelPortLink()
{
    static const ParallelPortLink kind;
    return kind;
}

} // namespace clinora::session
