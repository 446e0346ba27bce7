#pragma once

#include <cstdio>
#include <string>

#include "evaluation/evaluation.h"
#include "platform/clock.h"
#include "platform/user_interface.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_usb_adapter.h"
#include "sim/simulated_hardware.h"

namespace clinora::bench {

// Benchmarks have no desktop: messages go to standard error.
class ConsoleUserInterface final : public UserInterface {
public:
    Answer message(const std::string& text, const std::string& title, Buttons) override
    {
        std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
        return Answer::Ok;
    }
    void setBusy(bool) override {}
    void processEvents() override {}
};

// A run on the simulated chip, behind the simulated parallel port at 378h and a simulated adapter
// card at Ezusb-0, with real time and real pauses (to be calibrated), and no logs kept.
struct SimulatedBench {
    explicit SimulatedBench(bool commandLineGiven) : eval(Platform{wire, clock, ui, loop, commandLineGiven, &bus})
    {
        chip.setFrameLogEnabled(false);
        wire.setWriteLogEnabled(false);
        card.logEnabled = false;
        card.spend = sim::spendBusy(clock);   // the card's word delays and link cost
        bus.plug(0, card);
        eval.regTable.BuildRegTable();
        eval.settings.PortAddress = 0x378;
        std::string reason;
        eval.port.enablePortAccess(reason);
    }

    SteadyClock clock;
    ConsoleUserInterface ui;
    BusyLoop loop;
    sim::SimClinora chip{clock};
    sim::SimParallelPortWire wire{chip};
    sim::SimUsbCard card{&chip};
    sim::SimUsbBus bus;
    Evaluation eval;
};

// Seconds taken by `runs` calls of `f`.
template <class F>
double timeRuns(const Clock& clock, int runs, F&& f)
{
    const double start = clock.seconds();
    for (int i = 0; i < runs; ++i)
        f();
    return clock.seconds() - start;
}

inline void printRatio(const char* what, double achieved, double mandated, const char* target)
{
    std::printf("%-44s %10.4f ms  mandated %8.4f ms  ratio %.4f  (target %s)\n", what, achieved * 1e3,
                mandated * 1e3, achieved / mandated, target);
}

} // namespace clinora::bench
