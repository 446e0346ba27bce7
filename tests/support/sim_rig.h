// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "evaluation/evaluation.h"
#include "platform/recording_user_interface.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_usb_adapter.h"
#include "support/fakes.h"
#include "support/faulty_ezusb.h"

namespace clinora::testing {

// A fresh context on the simulated chip behind the simulated parallel port at 0x378, with the
// register table built and pauses counted instead of spun. The same chip also hangs on channel 1
// of a simulated adapter card at Ezusb-0, for tests that select the USB interface. Pauses take
// time on the rig's clock, and the chip holds every test to its timing rules. `Ui` is the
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
        // A counted pass stands for 10 us and the card spends its word delays on the same clock,
        // so frames carry real times and the chip judges the pauses between them.
        loop.clock = &clock;
        loop.secondsPerPass = 1e-5;
        card.spend = [this](double seconds) { clock.advance(seconds); };
        eval.settings.Interface = Settings::kParallelPort;
        eval.settings.PortAddress = 0x378;
        std::string reason;
        if (access == PortAccess::Opened)
            eval.port.enablePortAccess(reason);
        chip.setNoiseEnabled(false);
        usbBus.plug(0, card);
    }

    // Every operation keeps the chip's timing rules, unless a test says it breaks them.
    ~BasicSimRig()
    {
        if (timingRulesKept) {
            EXPECT_EQ(chip.timingViolations(), 0u) << "frames came sooner than the chip allows";
        }
    }

    // For tests that set the time themselves: the clock moves only when they move it, and the
    // chip, which cannot time frames on a clock that stands still, does not judge them.
    void freezeTime()
    {
        loop.clock = nullptr;
        card.spend = nullptr;
        chip.setTimingRulesEnforced(false);
    }

    bool timingRulesKept = true;
    ManualClock clock{1000.0};
    sim::SimClinora chip{clock, 7};
    sim::SimParallelPortWire wire{chip};
    // One adapter card at device 0 (Ezusb-0) with the same chip on chip-select channel 1.
    sim::SimUsbCard card{&chip};
    sim::SimUsbBus usbBus;
    // The program reaches the cards through this: it passes every request on until a test arms
    // a fault.
    FaultyEzUsb usbFaults{usbBus};
    Ui ui;
    CountingLoop loop;
    Evaluation eval{Platform{wire, clock, ui, loop, false, &usbFaults}};
};

using SimRig = BasicSimRig<RecordingUserInterface>;

} // namespace clinora::testing
