// Register access and pause timing against the pauses the chip mandates.
//   Delay(ms): achieved / requested, target 0.97 .. 1.03
//   register read / write over the simulated parallel port: achieved / (0.4 ms read,
//   0.3 ms write: the access pause plus 0.1 ms idle after each of the two frames), target <= 1.10

#include <cstdio>

#include "bench_support.h"

using namespace clinora;

int main(int argc, char**)
{
    bench::SimulatedBench run(argc > 1);
    Evaluation& eval = run.eval;
    const SteadyClock& clock = run.clock;
    eval.settings.Interface = Settings::kParallelPort;

    std::printf("calibrating the pause loop...\n");
    eval.delay.CalibrateDelay();
    std::printf("DelayCount = %d passes per 10 us\n\n", eval.delay.DelayCount);

    struct DelayCase {
        float ms;
        int runs;
    };
    for (const DelayCase c : {DelayCase{0.1f, 2000}, DelayCase{1.0f, 300}, DelayCase{10.0f, 40}, DelayCase{100.0f, 5}}) {
        const double t = bench::timeRuns(clock, c.runs, [&] { eval.delay.Delay(c.ms); }) / c.runs;
        char what[64];
        std::snprintf(what, sizeof what, "Delay(%g)", static_cast<double>(c.ms));
        bench::printRatio(what, t, c.ms / 1000.0, "0.97..1.03");
    }

    eval.port.InitParallelPort();
    constexpr int kRuns = 2000;
    const double read = bench::timeRuns(clock, kRuns, [&] { eval.regs.ReadReg(Temp_Out); }) / kRuns;
    bench::printRatio("register read, simulated parallel port", read, 0.4e-3, "<= 1.10");
    const double write = bench::timeRuns(clock, kRuns, [&] { eval.regs.WriteReg(Aux_DAC, 0x123); }) / kRuns;
    bench::printRatio("register write, simulated parallel port", write, 0.3e-3, "<= 1.10");
    return 0;
}
