// SPDX-License-Identifier: GPL-3.0-or-later
// The pauses' cost and accuracy, on the simulated chip, each figure taken quiet and again with two
// busy processes spinning on the machine's cores (this benchmark starts and ends them), and each
// for the program's pauses (sleep, then spin the last stretch) beside the spinning pauses the
// program once had (no sleeper: every pause and the simulated card's time spun), in the same run:
//   - processor time / wall time of the datalog loop (the command-line `log`) at delay 0, 10 ms
//     and 1000 ms, both transports, and its passes per second at delay 0 against the ceiling
//     1000 / (9 x mandated read + 1 ms): the read 0.4 ms over the parallel port, 0.2 ms over the
//     adapter;
//   - the same for the desktop's read loop (offscreen) at delay 0 and 10 ms;
//   - achieved / requested Delay from 0.1 to 100 ms, median of 20;
//   - pauses shorter than their deadline over 10^5 pauses under load, by a clock read outside
//     Delay around each call.
// Processor time is getrusage's for this thread over the loop alone.
//   bench_pauses [seconds per loop run, default 2]    (--help: the usage)

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"
#include "session/log_run.h"
#include "loop_bench_support.h"
#include "platform/wall_clock.h"

using namespace clinora;

namespace {

// Two processes that spin on the cores while a figure is taken under load.
class BusyProcesses {
public:
    explicit BusyProcesses(bool on)
    {
        for (int i = 0; on && i < 2; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long n = 0;
                for (;;)
                    n = n + 1;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~BusyProcesses()
    {
        for (pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> pids_;
};

double threadCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// Processor time and wall time over a stretch of work.
class Meter {
public:
    explicit Meter(const Clock& clock) : clock_(clock), cpu_(threadCpuSeconds()), wall_(clock.seconds()) {}
    double wall() const { return clock_.seconds() - wall_; }
    double cpuPerWall() const { return (threadCpuSeconds() - cpu_) / wall(); }

private:
    const Clock& clock_;
    double cpu_;
    double wall_;
};

struct Route {
    const char* name;
    std::int16_t interface;
    double readMs;
};
const Route kRoutes[] = {{"parallel", Settings::kParallelPort, 0.4}, {"adapter", Settings::kUsbAdapter, 0.2}};

double ceilingOf(const Route& r)
{
    return 1000.0 / (9 * r.readMs + 1.0);
}

const char* const kWays[] = {"sleep+spin", "spin"};
const char* const kLoads[] = {"quiet", "loaded"};

// The datalog goes nowhere: the loop's cost is what is measured.
class NullSink final : public session::DatalogSink {
public:
    bool write(const std::string&) override { return true; }
    std::string errorText() const override { return {}; }
};

// The program on the simulated chip, its pauses and card sleeping or (`spinning`) not.
struct Program {
    explicit Program(bool spinning) : board(clock, loop, ui, spinning ? nullptr : &sleeper)
    {
        ui.spinning = spinning;
        board.eval.delay.CalibrateDelay();
    }
    bool use(const Route& r)
    {
        Evaluation& eval = board.eval;
        eval.settings.Interface = r.interface;
        eval.settings.PortAddress = 0x378;
        std::string reason;
        eval.port.enablePortAccess(reason);
        if (r.interface == Settings::kUsbAdapter)
            eval.usb.FindUsbBuffers();
        return r.interface != Settings::kUsbAdapter || eval.usb.UsbBuf.Present;
    }

    SteadyClock clock;
    SystemSleeper sleeper;
    BusyLoop loop;
    bench::LoopUserInterface ui;
    bench::BenchBoard board;
};

struct LoopFigure {
    double cpuPerWall = 0;
    double passesPerSecond = 0;
};

// The command line's datalog loop for `seconds` (at least one pass).
LoopFigure logLoop(Program& p, double delayMs, double seconds)
{
    session::LogOptions options;
    options.seconds = seconds;
    options.delayMs = delayMs;
    NullSink sink;
    SystemWallClock wallClock;
    Evaluation& eval = p.board.eval;
    // The hook clinora-cli gives the loop: asleep for most of each slice, spun to its deadline.
    session::LoopHooks hooks;
    hooks.waitUntil = [&eval](double deadline) { eval.delay.pauseUntil(deadline); };
    const Meter meter(p.clock);
    const session::LogResult result = session::runLog({eval.regs, eval.delay, eval.clock, wallClock}, options,
                                                      DatalogHeader{}, DatalogLayout{}, sink, hooks);
    return {meter.cpuPerWall(), static_cast<double>(result.records) / meter.wall()};
}

// The desktop's read loop, logging, for `seconds`: stopped by a click from a timer, as a user would.
LoopFigure desktopLoop(Program& p, double delayMs, double seconds)
{
    frmMain& w = p.board.window ? *p.board.window : p.board.open();
    bench::control(w, "txtLoopDelay")->setText(QString::number(delayMs));
    bench::control<QCheckBox>(w, "chkDatalog")->setChecked(true);
    bench::control(w, "txtLoopCount")->clear();
    QPushButton* button = bench::control<QPushButton>(w, "cmdReadLoop");
    QTimer::singleShot(static_cast<int>(seconds * 1000), button, [button] { button->click(); });
    const Meter meter(p.clock);
    button->click();
    const double passes = bench::control(w, "txtLoopCount")->text().toDouble();
    return {meter.cpuPerWall(), passes / meter.wall()};
}

// Achieved / requested Delay(ms), median of 20, and the processor share over them.
LoopFigure delayRatio(Program& p, float ms)
{
    std::vector<double> ratios;
    const Meter meter(p.clock);
    for (int i = 0; i < 20; ++i) {
        const double start = p.clock.seconds();
        p.board.eval.delay.Delay(ms);
        ratios.push_back((p.clock.seconds() - start) / (ms * 1e-3));
    }
    return {meter.cpuPerWall(), bench::median(ratios)};
}

// Pauses that ended before their deadline, by the clock read around each call.
long long shortPauses(Program& p, long long pauses)
{
    const float lengths[] = {0.01f, 0.02f, 0.05f, 0.1f, 0.2f};
    long long early = 0;
    for (long long i = 0; i < pauses; ++i) {
        const float ms = lengths[i % 5];
        const double start = p.clock.seconds();
        p.board.eval.delay.Delay(ms);
        early += p.clock.seconds() - start < DelayTimer::pauseSeconds(ms);
    }
    return early;
}

void printLoopFigures(const char* what, const LoopFigure (&f)[2][2], const Route& r, bool againstCeiling)
{
    for (int load = 0; load < 2; ++load) {
        std::printf("  %-30s %-8s %-6s", what, r.name, kLoads[load]);
        for (int way = 0; way < 2; ++way) {
            std::printf(" | %-10s cpu/wall %6.3f  %8.1f passes/s", kWays[way], f[way][load].cpuPerWall,
                        f[way][load].passesPerSecond);
            if (againstCeiling)
                std::printf(" (%.3f of ceiling)", f[way][load].passesPerSecond / ceilingOf(r));
        }
        std::printf("\n");
    }
}

void loopFigures(Program (&programs)[2], double seconds)
{
    std::printf("\nloops, processor time / wall time and passes per second (ceiling: parallel %.1f, adapter %.1f)\n",
                ceilingOf(kRoutes[0]), ceilingOf(kRoutes[1]));
    const double delays[] = {0, 10, 1000};
    for (const Route& r : kRoutes) {
        for (double delayMs : delays) {
            LoopFigure log[2][2], desk[2][2];
            for (int load = 0; load < 2; ++load) {
                const BusyProcesses busy(load == 1);
                for (int way = 0; way < 2; ++way) {
                    if (!programs[way].use(r))
                        return;
                    const double s = std::max(seconds, delayMs * 3e-3);
                    log[way][load] = logLoop(programs[way], delayMs, s);
                    if (delayMs < 1000)
                        desk[way][load] = desktopLoop(programs[way], delayMs, s);
                }
            }
            const std::string what = "log, delay " + std::to_string(static_cast<int>(delayMs)) + " ms";
            printLoopFigures(what.c_str(), log, r, delayMs == 0);
            if (delayMs < 1000)
                printLoopFigures(("desktop" + what.substr(3)).c_str(), desk, r, delayMs == 0);
        }
    }
}

void delayFigures(Program (&programs)[2])
{
    std::printf("\nDelay(ms): achieved / requested, median of 20 (processor time / wall time over the 20: coarse\n"
                "below a few ms, where the 20 pauses take less than the kernel's accounting grain)\n");
    const float lengths[] = {0.1f, 0.2f, 0.5f, 1, 2, 5, 10, 20, 50, 100};
    for (int load = 0; load < 2; ++load) {
        const BusyProcesses busy(load == 1);
        for (float ms : lengths) {
            std::printf("  %7.1f ms %-6s", ms, kLoads[load]);
            for (int way = 0; way < 2; ++way) {
                const LoopFigure f = delayRatio(programs[way], ms);
                std::printf(" | %-10s %6.4f (cpu/wall %5.3f)", kWays[way], f.passesPerSecond, f.cpuPerWall);
            }
            std::printf("\n");
        }
    }
    constexpr long long kPauses = 100'000;
    const BusyProcesses busy(true);
    std::printf("pauses of 0.01 to 0.2 ms shorter than their deadline, loaded, sleep+spin: %lld of %lld\n",
                shortPauses(programs[0], kPauses), kPauses);
}

const char* const kUsage = "usage: bench_pauses [seconds per loop run, default 2]\n       bench_pauses --help\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s", kUsage);
        return 0;
    }
    char* end = nullptr;
    const double seconds = argc > 1 ? std::strtod(argv[1], &end) : 2.0;
    if (argc > 2 || (argc > 1 && (*end != '\0' || seconds <= 0))) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Program programs[2]{Program(false), Program(true)};
    std::printf("pauses on the simulated chip, %u processors; \"loaded\": two busy processes beside\n",
                static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)));
    delayFigures(programs);
    loopFigures(programs, seconds);
    std::printf(
        "\ntargets (sleep+spin): log cpu/wall <= 0.4 at 0, <= 0.15 at 10 ms, <= 0.01 at 1000 ms; desktop at 10 ms"
        " <= 0.2;\n  delay 0 >= 0.95 of the ceiling quiet, >= 0.85 loaded; Delay 1.00 to 1.03; 0 short pauses\n");
    return 0;
}
