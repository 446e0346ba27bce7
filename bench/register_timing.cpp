// SPDX-License-Identifier: GPL-3.0-or-later
// Register access and pause timing against the pauses the chip mandates, as the median of 20 runs.
//   Delay(ms): achieved / requested, target 0.97 .. 1.03, side by side with the pause as it was
//   before it ended by the clock (every counted pass, then topped up until the clock agrees),
//   which overshoots whenever the passes run slower than during calibration
//   register read / write over the simulated parallel port: achieved / (0.4 ms read,
//   0.3 ms write: the access pause plus 0.1 ms idle after each of the two frames), target <= 1.05

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_support.h"

using namespace clinora;

namespace {

constexpr int kRuns = 20;

// The pause as it was: all the counted passes, then more until the clock confirms it.
void countedPause(BusyLoop& loop, const Clock& clock, std::int32_t count, float ms)
{
    const double start = clock.seconds();
    const double seconds = std::round(ms * 100.0f) * 1e-5;
    for (int u = 0; u < std::round(ms * 100.0f); ++u)
        loop.spin(count);
    while (clock.seconds() - start < seconds)
        loop.spin(std::max(1, count / 10));
}

} // namespace

int main(int argc, char**)
{
    bench::SimulatedBench run(argc > 1);
    Evaluation& eval = run.eval;
    const SteadyClock& clock = run.clock;
    eval.settings.Interface = Settings::kParallelPort;

    std::printf("calibrating the pause loop...\n");
    eval.delay.CalibrateDelay();
    std::printf("DelayCount = %d passes per 10 us; median of %d runs each\n\n", eval.delay.DelayCount, kRuns);

    std::printf("%-44s %10s %10s %10s\n", "pause", "counted", "by clock", "target");
    for (const float ms : {0.1f, 1.0f, 10.0f, 100.0f}) {
        const int calls = ms < 1.0f ? 20 : 1;
        const double counted = bench::medianPerCall(clock, kRuns, calls,
                                                    [&] { countedPause(run.loop, clock, eval.delay.DelayCount, ms); });
        const double byClock = bench::medianPerCall(clock, kRuns, calls, [&] { eval.delay.Delay(ms); });
        std::printf("Delay(%-6g) achieved / requested %19.4f %10.4f %10s\n", static_cast<double>(ms),
                    counted / (ms / 1000.0), byClock / (ms / 1000.0), "0.97..1.03");
    }
    std::printf("\n");

    eval.port.InitParallelPort();
    const double read = bench::medianPerCall(clock, kRuns, 100, [&] { eval.regs.ReadReg(Temp_Out); });
    bench::printRatio("register read, simulated parallel port", read, 0.4e-3, "<= 1.05");
    const double write = bench::medianPerCall(clock, kRuns, 100, [&] { eval.regs.WriteReg(Aux_DAC, 0x123); });
    bench::printRatio("register write, simulated parallel port", write, 0.3e-3, "<= 1.05");
    return 0;
}
