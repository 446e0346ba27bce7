// SPDX-License-Identifier: GPL-3.0-or-later
// Read loop with logging and no pause between passes, on the simulated chip behind the simulated
// parallel port and behind the simulated USB adapter card. Reports the passes per second against
// the ceiling that the chip's mandated pauses allow: per pass nine register reads (0.4 ms each
// over the parallel port: the 0.2 ms access pause and 0.1 ms idle after each of the two frames;
// 0.2 ms over the adapter) and the loop's own 1 ms rest after the pass, which the loop's showing,
// logging and events fall within. Over the adapter the nine reads are one transfer of ten words
// 0.2 ms apart, and the read pause after it is owed to the next access, which the rest covers:
// nine read pauses, as the ceiling counts.
//
// The same runs go offscreen (the window paints into memory) and on a real X server (xcb under
// xvfb-run, where the window paints and the server shows it), one child process per platform and
// round, the platforms taking turns so that the machine's moods fall on both; each figure is the
// median of the rounds. Each child first runs the loop unmeasured for a second. In every
// child, three kinds of run take turns per transport:
//   screen-paced  the panels show a pass at most about 60 times a second (the program's way)
//   every pass    the panels show every pass (as the loop once did): the gain of pacing
//   plot open     screen-paced with the Plot window open and drawing
//   trace on      screen-paced while the wire trace records every port write and card transfer
//   analysis open screen-paced with the Analysis window open on Live (analysing each second)
// Targets, plot closed: 0.95 of the ceiling offscreen, 0.93 on the X server; plot open, and
// Analysis open, at most 3% fewer passes than closed; trace on at least 0.8 of the passes with it off.
// The Analysis window's figure is the median over the rounds of each child's ratio of its
// analysis-open run to its screen-paced run, which run side by side, in turns first; beside it,
// the median of what showing a live analysis cost the user interface thread, painting included.
//
//   bench_read_loop [seconds per run, default 1] [rounds, default 11]    (--help: the usage)
//
// For a profiler, the loop alone without its pauses (time moves on a manual clock instead):
//   valgrind --tool=callgrind --toggle-collect='clinora::ReadLoopPanel::ReadOutputLoop()'
//       bench_read_loop --profile <passes> <screen-paced|every-pass|plot-open> <parallel|adapter>

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "bench_support.h"
#include "evaluation/evaluation.h"
#include "loop_bench_support.h"
#include "main_window/read_loop_panel.h"

#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_usb_adapter.h"
#include "sim/simulated_hardware.h"
#include "windows/frm_analysis.h"
#include "windows/frm_plot.h"

using namespace clinora;

namespace {

constexpr int kMinRounds = 11;

struct Route {
    const char* name;
    std::int16_t interface;
    double readMs;
};
const Route kRoutes[] = {{"parallel", Settings::kParallelPort, 0.4}, {"adapter", Settings::kUsbAdapter, 0.2}};

struct Kind {
    const char* name;
    double showInterval;
    bool plotOpen;
    bool traceOn = false;
    bool analysisOpen = false;
};
// The first two run side by side (their order alternating from round to round), so that the
// Analysis window's figure compares runs a second apart.
const Kind kKinds[] = {{"screen-paced", ReadLoopPanel::kDefaultShowInterval, false},
                       {"analysis-open", ReadLoopPanel::kDefaultShowInterval, false, false, true},
                       {"every-pass", 0.0, false},
                       {"plot-open", ReadLoopPanel::kDefaultShowInterval, true},
                       {"trace-on", ReadLoopPanel::kDefaultShowInterval, false, true}};

double ceilingOf(const Route& r)
{
    return 1000.0 / (9 * r.readMs + 1.0);
}

// One child: one run of every kind on both transports, on the platform Qt was given. Prints
// "result <route> <kind> <passes per second> <records written> <passes>" lines.
int runChild(int argc, char** argv, double seconds, int round)
{
    QApplication app(argc, argv);
    SteadyClock clock;
    BusyLoop loop;
    bench::LoopUserInterface ui;
    bench::BenchBoard board(clock, loop, ui);
    Evaluation& eval = board.eval;
    eval.delay.CalibrateDelay();
    frmMain& w = board.open();
    // The Plot window, opened once; "closed" is the window hidden again, as a user leaves it.
    w.mnuPlot_Click();
    auto* plot = w.findChild<frmPlot*>(QStringLiteral("frmPlot"));
    plot->hide();
    // The Analysis window likewise, on Live: open, it analyses the growing series each second.
    w.mnuAnalysis_Click();
    auto* analysis = w.findChild<frmAnalysis*>(QStringLiteral("frmAnalysis"));
    analysis->hide();
    QCoreApplication::processEvents();
    // A run not measured first: the windows' first showing and the first datalog are not the
    // loop's work.
    {
        const double start = clock.seconds();
        bench::runLoggedLoop(w, ui, [&](long long) { return clock.seconds() - start < 1.0; });
    }

    for (const Route& r : kRoutes) {
        eval.settings.Interface = r.interface;
        if (r.interface == Settings::kUsbAdapter) {
            eval.usb.FindUsbBuffers();
            if (!eval.usb.UsbBuf.Present) {
                std::fprintf(stderr, "%s: no card found, skipped\n", r.name);
                continue;
            }
        }
        std::vector<Kind> kinds(std::begin(kKinds), std::end(kKinds));
        if (round % 2 != 0)
            std::swap(kinds[0], kinds[1]);
        for (const Kind& k : kinds) {
            plot->setVisible(k.plotOpen);
            analysis->setVisible(k.analysisOpen);
            // A window's first painting after it is shown is not the loop's work: the windows
            // settle for a fifth of a second before the run.
            for (const double shown = clock.seconds(); clock.seconds() - shown < 0.2;)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            w.readLoop().setShowInterval(k.showInterval);
            std::string reason;
            if (k.traceOn && !board.trace.start(QDir(board.folder.path()).filePath("wire.vcd").toStdString(),
                                                WireTrace::kMaxLimitMiB, reason)) {
                std::fprintf(stderr, "the wire trace could not start: %s\n", reason.c_str());
                return 1;
            }
            const int shownBefore = analysis->shownCount();
            const double start = clock.seconds();
            const long long passes =
                bench::runLoggedLoop(w, ui, [&](long long) { return clock.seconds() - start < seconds; });
            const double rate = passes / (clock.seconds() - start);
            board.trace.stop();
            const long long written = bench::datalogRecords(w.readLoop().datalogFileName());
            std::printf("result %s %s %.3f %lld %lld\n", r.name, k.name, rate, written, passes);
            if (k.analysisOpen)
                std::printf("showing %s %.6f %d\n", r.name, analysis->showSeconds(),
                            analysis->shownCount() - shownBefore);
            std::fflush(stdout);
        }
    }
    return ui.messages == 0 ? 0 : 1;
}

// Pauses that take no time but move the manual clock, as if they had been spun.
class SkippedPauses final : public BusyLoop {
public:
    explicit SkippedPauses(ManualClock& clock) : clock_(clock) {}
    void spin(std::int32_t passes) override { clock_.advance(kSecondsPerPass * passes); }
    // A fast processor's pause loop: the fixed minimum pause of 40 passes takes 4 us.
    static constexpr std::int32_t kPassesPer10us = 100;
    static constexpr double kSecondsPerPass = 1e-5 / kPassesPer10us;

private:
    ManualClock& clock_;
};

int runProfile(int argc, char** argv, long long passes, const std::string& kind, const std::string& route)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ManualClock clock{1000.0};
    SkippedPauses loop(clock);
    bench::LoopUserInterface ui;
    bench::BenchBoard board(clock, loop, ui);
    // This clock moves only when told: the card's delays move it as the pauses do.
    board.card.spend = [&clock](double s) { clock.advance(s); };
    Evaluation& eval = board.eval;
    eval.delay.markCalibrated(SkippedPauses::kPassesPer10us);
    frmMain& w = board.open();
    if (route == "adapter") {
        eval.settings.Interface = Settings::kUsbAdapter;
        eval.usb.FindUsbBuffers();
    }
    w.readLoop().setShowInterval(kind == "every-pass" ? 0.0 : ReadLoopPanel::kDefaultShowInterval);
    if (kind == "plot-open")
        w.mnuPlot_Click();
    const long long done = bench::runLoggedLoop(w, ui, [&](long long records) { return records < passes; });
    std::printf("%lld passes, %s, %s, %.1f passes per second of the manual clock, %llu timing violations\n", done,
                kind.c_str(), route.c_str(), done / (clock.seconds() - 1000.0),
                static_cast<unsigned long long>(board.chip.timingViolations()));
    return ui.messages == 0 ? 0 : 1;
}

struct ChildPlatform {
    const char* name;
    std::string prefix; // what runs the child
};

} // namespace

const char* const kUsage =
    "usage: bench_read_loop [seconds per run, default 1] [rounds, at least and by default 11]\n"
    "       bench_read_loop --profile <passes> <screen-paced|every-pass|plot-open> <parallel|adapter>\n"
    "       bench_read_loop --help\n";

// A number where one is expected, or nothing.
static bool isNumber(const char* text)
{
    char* end = nullptr;
    std::strtod(text, &end);
    return end != text && *end == '\0';
}

int main(int argc, char** argv)
{
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (argc > 3 && std::string(argv[1]) == "--child")
        return runChild(argc, argv, std::atof(argv[2]), std::atoi(argv[3]));
    if (argc > 4 && std::string(argv[1]) == "--profile")
        return runProfile(argc, argv, std::atoll(argv[2]), argv[3], argv[4]);

    if ((argc > 1 && !isNumber(argv[1])) || (argc > 2 && !isNumber(argv[2])) || argc > 3) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = std::max(kMinRounds, argc > 2 ? std::atoi(argv[2]) : kMinRounds);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const ChildPlatform platforms[] = {
        {"offscreen", "env QT_QPA_PLATFORM=offscreen"},
        {"xcb", "xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb"},
    };
    // rates[platform][route][kind]
    std::map<std::string, std::map<std::string, std::map<std::string, std::vector<double>>>> rates;
    std::map<std::string, std::pair<long long, long long>> lastCounts; // records written, passes
    // Each child's Analysis-open rate over its screen-paced rate, run side by side: [platform][route]
    std::map<std::string, std::map<std::string, std::vector<double>>> analysisRatios;
    // What showing the latest live analysis cost the user interface thread: [platform][route]
    std::map<std::string, std::map<std::string, std::vector<double>>> showSeconds;
    std::map<std::string, std::map<std::string, int>> analysesShown; // during the runs
    bool failed = false;
    std::printf("%d rounds of %.1f s runs; each round one offscreen and one X server child, taking turns\n", rounds,
                seconds);
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            const ChildPlatform& p = platforms[(round + i) % 2];
            // The child's own messages go to a file, shown when it fails.
            const std::string errors = (std::filesystem::temp_directory_path() / "bench_read_loop_child.err").string();
            const std::string command = p.prefix + " '" + self + "' --child " + std::to_string(seconds) + " " +
                                        std::to_string(round) + " 2>'" + errors + "'";
            FILE* child = popen(command.c_str(), "r");
            if (!child) {
                failed = true;
                continue;
            }
            std::map<std::string, std::map<std::string, double>> childRates; // route, kind
            char line[256];
            while (std::fgets(line, sizeof line, child)) {
                char route[32], kind[32];
                double rate = 0;
                long long written = 0, passes = 0;
                double showing = 0;
                int shown = 0;
                if (std::sscanf(line, "showing %31s %lf %d", route, &showing, &shown) == 3) {
                    showSeconds[p.name][route].push_back(showing);
                    analysesShown[p.name][route] += shown;
                }
                if (std::sscanf(line, "result %31s %31s %lf %lld %lld", route, kind, &rate, &written, &passes) == 5) {
                    rates[p.name][route][kind].push_back(rate);
                    childRates[route][kind] = rate;
                    lastCounts[std::string(p.name) + route + kind] = {written, passes};
                    failed = failed || written != passes;
                }
            }
            for (auto& [route, kinds] : childRates)
                if (kinds.count("screen-paced") && kinds.count("analysis-open") && kinds["screen-paced"] > 0)
                    analysisRatios[p.name][route].push_back(kinds["analysis-open"] / kinds["screen-paced"]);
            const int status = pclose(child);
            if (status != 0) {
                std::printf("  %s child, round %d: failed (exit status %d); it said:\n", p.name, round + 1,
                            WIFEXITED(status) ? WEXITSTATUS(status) : -1);
                std::ifstream said(errors);
                for (std::string text; std::getline(said, text);)
                    std::printf("    %s\n", text.c_str());
                failed = true;
            }
            std::filesystem::remove(errors);
        }
    }

    std::printf("\nread loop, logging, delay 0: medians of passes per second and fraction of the ceiling\n");
    std::printf("%-9s %-13s %8s | %9s %7s | %9s %7s\n", "transport", "run", "ceiling", "offscreen", "ratio", "xcb",
                "ratio");
    for (const Route& r : kRoutes) {
        const double ceiling = ceilingOf(r);
        for (const Kind& k : kKinds) {
            const double off = bench::median(rates["offscreen"][r.name][k.name]);
            const double x = bench::median(rates["xcb"][r.name][k.name]);
            std::printf("%-9s %-13s %8.1f | %9.1f %7.3f | %9.1f %7.3f   (runs %zu / %zu)\n", r.name, k.name, ceiling,
                        off, off / ceiling, x, x / ceiling, rates["offscreen"][r.name][k.name].size(),
                        rates["xcb"][r.name][k.name].size());
        }
        for (const char* p : {"offscreen", "xcb"}) {
            const double paced = bench::median(rates[p][r.name]["screen-paced"]);
            const double every = bench::median(rates[p][r.name]["every-pass"]);
            const double open = bench::median(rates[p][r.name]["plot-open"]);
            const double traced = bench::median(rates[p][r.name]["trace-on"]);
            const double analysing = bench::median(analysisRatios[p][r.name]);
            std::printf("%-9s %-9s screen-paced / every-pass %.3f   plot open / closed %.3f (target >= 0.97)   "
                        "trace on / off %.3f (target >= 0.8)   Analysis open on Live / closed %.3f (target >= 0.97, "
                        "median of %zu side-by-side pairs)\n",
                        r.name, p, every > 0 ? paced / every : 0.0, paced > 0 ? open / paced : 0.0,
                        paced > 0 ? traced / paced : 0.0, analysing, analysisRatios[p][r.name].size());
            std::printf("%-9s %-9s showing a live analysis, painting included: %.1f ms (median); %d shown in "
                        "the %zu runs\n",
                        r.name, p, bench::median(showSeconds[p][r.name]) * 1000.0, analysesShown[p][r.name],
                        showSeconds[p][r.name].size());
        }
    }
    std::printf("targets, plot closed: >= 0.95 of the ceiling offscreen, >= 0.93 on the X server\n");
    if (failed)
        std::printf("some runs failed or lost records\n");
    return failed ? 1 : 0;
}
