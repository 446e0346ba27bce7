#pragma once

#include "platform/recording_user_interface.h"
#include "registers/evaluation.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "support/fakes.h"

namespace clinora::testing {

// A fresh context on the simulated chip behind the simulated parallel port at 0x378, with the
// register table built and pauses counted instead of spun.
struct SimRig {
    SimRig()
    {
        eval.regTable.BuildRegTable();
        eval.delay.markCalibrated(1);
        eval.settings.Interface = Settings::kParallelPort;
        eval.settings.PortAddress = 0x378;
        chip.setNoiseEnabled(false);
    }

    ManualClock clock{1000.0};
    sim::SimClinora chip{clock, 7};
    sim::SimParallelPortWire wire{chip};
    RecordingUserInterface ui;
    CountingLoop loop;
    Evaluation eval{Platform{wire, clock, ui, loop, false}};
};

} // namespace clinora::testing
