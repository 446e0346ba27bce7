// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated adapter card: Ezusb-N of the simulated bus, each card with its own simulated chip.
//
// Opens: as a real card (the simulated card answers the same requests): enumerated, chosen, its
// stored SPI settings sent.
// Ready: the chosen card is on the simulated bus and answered.
// Not ready: no simulated card at that number (the run has fewer cards), or one the Simulation
// window has unplugged.
#include "evaluation/evaluation.h"
#include "session/links.h"

namespace clinora::session {

namespace {

class SimulatedCardLink final : public LinkKind {
public:
    const char* name() const override { return "simulated adapter card"; }
    bool serves(const LinkRequest& r) const override { return r.way == LinkRequest::Way::AdapterCard && r.simulated; }
    LinkState open(Evaluation& eval, const LinkRequest& r) const override { return openAdapterCard(eval, r.card); }
    bool ready(const Evaluation& eval) const override { return eval.usb.UsbBuf.Present; }
};

} // namespace

const LinkKind& simulatedCardLink()
{
    static const SimulatedCardLink kind;
    return kind;
}

} // namespace clinora::session
