// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated parallel port: the built-in simulated chip (card 0's chip) on a simulated port
// wire at any address.
//
// Opens: the port's enabling step, which the simulated wire always grants, then the lines' start
// state, exactly as on the machine's port.
// Ready: always once opened; the simulated wire never fails on its own.
// Not ready: never, unless the run's port was never opened.
#include "evaluation/evaluation.h"
#include "session/links.h"

namespace clinora::session {

namespace {

class SimulatedPortLink final : public LinkKind {
public:
    const char* name() const override { return "simulated parallel port"; }
    bool serves(const LinkRequest& r) const override { return r.way == LinkRequest::Way::ParallelPort && r.simulated; }
    LinkState open(Evaluation& eval, const LinkRequest& r) const override { return parallelPortLink().open(eval, r); }
    bool ready(const Evaluation& eval) const override { return eval.port.usable(); }
};

} // namespace

const LinkKind& simulatedPortLink()
{
    static const SimulatedPortLink kind;
    return kind;
}

} // namespace clinora::session
