// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the program on the simulated chip against a bare QMainWindow with a menu bar
// (bench_bare_window), the two started in turns, median of 7 runs each: the time from the process
// start to the main window shown, and their ratio (target: at most 1.5), with the program's time
// to its splash (when it shows one) and the pause-loop calibration. Each run starts the program
// beside this benchmark with --startup-check in a fresh folder and reads its report.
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

constexpr int kRuns = 7;

struct Run {
    double toSplash = -1; // seconds from the process start, as seen by this benchmark
    double calibration = -1; // the program's own measurement
    double toMainWindow = -1;
};

double since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

Run startOnce(const std::string& program, const std::string& options)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("clinora_startup_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string command = "cd '" + folder.string() + "' && exec '" + program + "' " + options + " 2>&1";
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
    const fs::path benchFolder = fs::canonical("/proc/self/exe").parent_path();
    const std::string program = argc > 1 ? argv[1] : (benchFolder.parent_path() / "clinora-eval").string();
    const std::string bare = (benchFolder / "bench_bare_window").string();
    std::vector<double> splash, calibration, window, bareWindow;
    for (int r = 0; r < kRuns; ++r) {
        // In turns, so that the machine's moods fall on both.
        const Run bareRun = startOnce(bare, "");
        const Run run = startOnce(program, "--simulate --startup-check");
        if (run.calibration < 0 || run.toMainWindow < 0 || bareRun.toMainWindow < 0) {
            std::fprintf(stderr, "%s or %s did not report its start-up\n", program.c_str(), bare.c_str());
            return 1;
        }
        if (run.toSplash >= 0)
            splash.push_back(run.toSplash);
        calibration.push_back(run.calibration);
        window.push_back(run.toMainWindow);
        bareWindow.push_back(bareRun.toMainWindow);
    }
    const double c = median(calibration), w = median(window), b = median(bareWindow);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const std::string where = platform  ? std::string(platform)
                              : display ? "X display " + std::string(display)
                                        : "default platform";
    std::printf("start-up on the simulated chip (%s, median of %d, taking turns with a bare window)\n", where.c_str(),
                kRuns);
    if (!splash.empty())
        std::printf("  process start to splash        %7.3f s  (%zu of %d runs showed one)\n", median(splash),
                    splash.size(), kRuns);
    else
        std::printf("  process start to splash          none shown\n");
    std::printf("  pause-loop calibration         %7.3f s\n", c);
    std::printf("  process start to main window   %7.3f s\n", w);
    std::printf("  bare QMainWindow with menu bar %7.3f s\n", b);
    std::printf("  program / bare                 %7.3f  (target <= 1.5)\n", w / b);
    return 0;
}
