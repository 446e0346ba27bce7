// SPDX-License-Identifier: GPL-3.0-or-later
// clinora-cli's start-up: the wall time of `clinora-cli --simulate read` (context, register table,
// the simulated chip and one output pass; no pause-loop calibration) against `clinora-cli --help`
// (the bare process start), measured side by side, alternating, in one run. Target: at most 3.

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "child_process.h"
#include "platform/clock.h"

namespace {

double runOnce(const clinora::Clock& clock, std::vector<std::string> args)
{
    const clinora::bench::ChildRun run = clinora::bench::runChild(clock, args);
    if (run.status != 0)
        std::fprintf(stderr, "%s %s ended with status %d\n", args[0].c_str(), args[1].c_str(), run.status);
    return run.seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string program = argc > 1 ? argv[1] : CLINORA_CLI;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    clinora::SteadyClock clock;
    std::vector<double> help;
    std::vector<double> read;
    for (int i = 0; i < runs; ++i) {
        help.push_back(runOnce(clock, {program, "--help"}));
        read.push_back(runOnce(clock, {program, "--simulate", "read"}));
    }
    const double h = clinora::bench::median(help);
    const double r = clinora::bench::median(read);
    std::printf("clinora-cli --help            median %.2f ms over %d runs\n", h * 1e3, runs);
    std::printf("clinora-cli --simulate read   median %.2f ms over %d runs\n", r * 1e3, runs);
    std::printf("read / help                   %.2f (target <= 3)\n", r / h);
    return 0;
}
