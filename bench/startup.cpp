// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the program on the simulated chip, median of 3 runs: the time from the process
// start to its splash window against the time the pause-loop calibration takes (which the splash
// covers), side by side, with the time to the main window. Each run starts the program beside
// this benchmark with --startup-check in a fresh folder and reads its report.
//   bench_startup [program]    (default: ../clinora-eval from this benchmark's folder)
// Run it on a display (xvfb-run) and offscreen (QT_QPA_PLATFORM=offscreen).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kRuns = 3;

struct Run {
    double toSplash = -1;       // seconds from the process start, as seen by this benchmark
    double calibration = -1;    // the program's own measurement
    double toMainWindow = -1;
};

double since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

Run startOnce(const std::string& program)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("clinora_startup_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string command = "cd '" + folder.string() + "' && exec '" + program + "' --simulate --startup-check 2>&1";
    Run run;
    const auto start = std::chrono::steady_clock::now();
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return run;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        const std::string text = line;
        if (text.find("start-up: splash shown") != std::string::npos)
            run.toSplash = since(start);
        else if (text.find("start-up: main window shown") != std::string::npos)
            run.toMainWindow = since(start);
        else if (const auto at = text.find("start-up: calibration took "); at != std::string::npos)
            run.calibration = std::atof(text.c_str() + at + 27);
    }
    ::pclose(out);
    fs::remove_all(folder);
    return run;
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const std::string program =
        argc > 1 ? argv[1] : (fs::canonical("/proc/self/exe").parent_path().parent_path() / "clinora-eval").string();
    std::vector<double> splash, calibration, window;
    for (int r = 0; r < kRuns; ++r) {
        const Run run = startOnce(program);
        if (run.toSplash < 0 || run.calibration < 0 || run.toMainWindow < 0) {
            std::fprintf(stderr, "%s did not report its start-up\n", program.c_str());
            return 1;
        }
        splash.push_back(run.toSplash);
        calibration.push_back(run.calibration);
        window.push_back(run.toMainWindow);
    }
    const double s = median(splash), c = median(calibration), w = median(window);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const std::string where = platform ? std::string(platform) : display ? "X display " + std::string(display) : "default platform";
    std::printf("start-up on the simulated chip (%s, median of %d)\n", where.c_str(), kRuns);
    std::printf("  process start to splash        %7.3f s\n", s);
    std::printf("  pause-loop calibration         %7.3f s\n", c);
    std::printf("  splash / calibration           %7.3f\n", s / c);
    std::printf("  process start to main window   %7.3f s\n", w);
    return 0;
}
