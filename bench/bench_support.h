// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluation.h"
#include "platform/clock.h"
#include "platform/user_interface.h"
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
// card at Ezusb-0 (the programs' simulated hardware, whose card spends its word delays and link
// cost), with real time and real pauses (to be calibrated), and no logs kept.
struct SimulatedBench {
    explicit SimulatedBench(bool commandLineGiven) : eval(Platform{wire, clock, ui, loop, commandLineGiven, &bus})
    {
        eval.regTable.BuildRegTable();
        eval.settings.PortAddress = 0x378;
        std::string reason;
        eval.port.enablePortAccess(reason);
    }

    SteadyClock clock;
    ConsoleUserInterface ui;
    BusyLoop loop;
    sim::SimulatedHardware hardware{clock, 1, kDefaultAdapterVendorId, kProductFifo4};
    sim::SimClinora& chip = hardware.chip;
    sim::SimParallelPortWire& wire = hardware.wire;
    sim::SimUsbCard& card = hardware.card;
    sim::SimUsbBus& bus = hardware.bus;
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

// The median of `v` (the mean of the middle two when their number is even); 0 when empty.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median over `runs` timings of `calls` calls of `f`, per call.
template <class F>
double medianPerCall(const Clock& clock, int runs, int calls, F&& f)
{
    std::vector<double> t;
    for (int r = 0; r < runs; ++r)
        t.push_back(timeRuns(clock, calls, f) / calls);
    return median(std::move(t));
}

inline void printRatio(const char* what, double achieved, double mandated, const char* target)
{
    std::printf("%-44s %10.4f ms  mandated %8.4f ms  ratio %.4f  (target %s)\n", what, achieved * 1e3, mandated * 1e3,
                achieved / mandated, target);
}

} // namespace clinora::bench
