#pragma once

#include <string>

#include "evaluation/evaluation.h"
#include "platform/recording_user_interface.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_usb_adapter.h"
#include "support/fakes.h"

namespace clinora::testing {

// A fresh context on the simulated chip behind the simulated parallel port at 0x378, with the
// register table built and pauses counted instead of spun. The same chip also hangs on channel 1
// of a simulated adapter card at Ezusb-0, for tests that select the USB interface. `Ui` is the
// user interface the program talks to: RecordingUserInterface, or one with hooks.
// The port is opened as the program opens it when it prepares the saved interface, unless a test
// of that preparation asks for `PortAccess::NotYetOpened`.
enum class PortAccess { Opened, NotYetOpened };

template <class Ui>
struct BasicSimRig {
    explicit BasicSimRig(PortAccess access = PortAccess::Opened)
    {
        eval.regTable.BuildRegTable();
        eval.delay.markCalibrated(1);
        eval.settings.Interface = Settings::kParallelPort;
        eval.settings.PortAddress = 0x378;
        std::string reason;
        if (access == PortAccess::Opened)
            eval.port.enablePortAccess(reason);
        chip.setNoiseEnabled(false);
        usbBus.plug(0, card);
    }

    ManualClock clock{1000.0};
    sim::SimClinora chip{clock, 7};
    sim::SimParallelPortWire wire{chip};
    // One adapter card at device 0 (Ezusb-0) with the same chip on chip-select channel 1.
    sim::SimUsbCard card{&chip};
    sim::SimUsbBus usbBus;
    Ui ui;
    CountingLoop loop;
    Evaluation eval{Platform{wire, clock, ui, loop, false, &usbBus}};
};

using SimRig = BasicSimRig<RecordingUserInterface>;

} // namespace clinora::testing
