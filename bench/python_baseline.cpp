// SPDX-License-Identifier: GPL-3.0-or-later
// The C++ side of bench_python_module: the simulated chip set up as the command line and the
// Python module set it up (the built-in simulated parallel port at 378h, pauses that sleep most of
// their time), driven by the session core directly. Commands on standard input, one a line, each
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
#include "hardware/program_hardware.h"
#include "platform/pacer.h"
#include "platform/wall_clock.h"
#include "session/links.h"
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

struct SimulatedChip {
    SimulatedChip()
    {
        HardwareChoice choice;
        choice.simulate = true;
        choice.sleeper = &sleeper;
        hardware = std::make_unique<ProgramHardware>(clock, choice);
        eval = std::make_unique<Evaluation>(
            Platform{hardware->port(), clock, ui, busyLoop, true, &hardware->usb(), &sleeper});
        eval->delay.markCalibrated(1);
        eval->regTable.BuildRegTable();
        eval->settings.Interface = Settings::kParallelPort;
        eval->settings.PortAddress = 0x378;
        eval->port.AccessStepNeeded = true;
        const session::LinkState link =
            session::openLink(*eval, {session::LinkRequest::Way::ParallelPort, -1, true});
        if (!link.ready)
            std::fprintf(stderr, "the simulated port is not ready: %s\n", link.whyNot.c_str());
    }

    double loop(std::int64_t count)
    {
        Keeper keeper(static_cast<std::size_t>(count));
        session::LoopLimits limits;
        limits.count = count;
        limits.delayMs = 0;
        const double start = clock.seconds();
        session::runReadLoop({eval->regs, eval->delay, clock, wallClock}, limits, {}, {&keeper});
        return clock.seconds() - start;
    }

    double read(int row, int count)
    {
        const double start = clock.seconds();
        for (int i = 0; i < count; ++i)
            eval->regs.ReadReg(row);
        return (clock.seconds() - start) / count;
    }

    SteadyClock clock;
    SystemWallClock wallClock;
    SystemSleeper sleeper;
    BusyLoop busyLoop;
    bench::ConsoleUserInterface ui;
    std::unique_ptr<ProgramHardware> hardware;
    std::unique_ptr<Evaluation> eval;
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
