// SPDX-License-Identifier: GPL-3.0-or-later
// The C++ side of bench_python_module: the simulated chip set up as the Python module sets it up
// (a session core run on the built-in simulated parallel port, pauses that sleep most of their
// time), driven by the session core directly. Commands on standard input, one a line, each
// answered by one line of seconds on standard output:
//   loop N       the read loop for N recorded passes without a pause between them, every pass
//                kept in memory as stream() keeps it; seconds for the whole run
//   read NAME N  N reads of register NAME by ReadReg; seconds per read
//   quit
// The driver (python_module.py) alternates these runs with the module's own in the same run.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "chip/register_map.h"
#include "evaluation/evaluation.h"
#include "session/chip_run.h"
#include "session/read_loop.h"

using namespace clinora;

namespace {

// Every recorded pass, kept as the module's stream keeps its records.
class Keeper final : public session::LoopObserver {
public:
    explicit Keeper(std::size_t count) { passes.reserve(count); }
    bool passRecorded(const session::LoopPass& pass) override
    {
        passes.push_back(pass);
        return true;
    }
    std::vector<session::LoopPass> passes;
};

// The simulated chip opened as clinora.open(interface="sim") opens it: a run of the session core
// with the default settings, on the simulated parallel port.
struct SimulatedChip {
    SimulatedChip() : run(ui, simulated(), {}, std::cerr)
    {
        std::ostringstream notes;
        session::SettingsChoice settings;
        settings.config = "Clinora.cfg";
        session::applySettings(run, settings, notes);
        session::openInterface(run, settings.cards);
    }

    static session::RunChoice simulated()
    {
        session::RunChoice choice;
        choice.simulate = true;
        return choice;
    }

    // The loop as stream() runs it: the pauses' slices waited out by the chip's pauses.
    double loop(std::int64_t count)
    {
        Evaluation& e = run.eval();
        Keeper keeper(static_cast<std::size_t>(count));
        session::LoopLimits limits;
        limits.count = count;
        limits.delayMs = 0;
        session::LoopHooks hooks;
        hooks.waitUntil = [&e](double deadline) { e.delay.pauseUntil(deadline); };
        const double start = e.clock.seconds();
        session::runReadLoop({e.regs, e.delay, e.clock, run.wallClock()}, limits, hooks, {&keeper});
        return e.clock.seconds() - start;
    }

    double read(int row, int count)
    {
        Evaluation& e = run.eval();
        const double start = e.clock.seconds();
        for (int i = 0; i < count; ++i)
            e.regs.ReadReg(row);
        return (e.clock.seconds() - start) / count;
    }

    bench::ConsoleUserInterface ui;
    session::ChipRun run;
};

} // namespace

int main()
{
    SimulatedChip chip;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "loop") {
            std::int64_t count = 0;
            words >> count;
            std::printf("%.9f\n", chip.loop(count));
        } else if (command == "read") {
            std::string name;
            int count = 0;
            words >> name >> count;
            const chip::Register* r = chip::findRegister(name);
            if (!r) {
                std::printf("unknown register %s\n", name.c_str());
            } else {
                std::printf("%.9f\n", chip.read(static_cast<int>(chip::indexOf(*r)), count));
            }
        } else if (command == "quit") {
            break;
        }
        std::fflush(stdout);
    }
    return 0;
}
