// Read loop with logging and no pause between passes, on the simulated chip behind the simulated
// parallel port and behind the simulated USB adapter card. Reports the passes per second against
// the ceiling that the chip's mandated pauses allow: per pass nine register reads (0.4 ms each
// over the parallel port: the 0.2 ms access pause and 0.1 ms idle after each of the two frames;
// 0.2 ms over the adapter) and the loop's own 1 ms pause. Target: ratio 0.90 or more. Beside it,
// the same loop with the Plot window open and drawing: at most 3% fewer passes (medians of 5 runs
// each, taken alternately). Run it offscreen (the default) and on a real X server
// (QT_QPA_PLATFORM=xcb under xvfb-run).
//
//   bench_read_loop [seconds per run, default 2]

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <algorithm>

#include "evaluation/evaluation.h"
#include "loop_bench_support.h"
#include "main_window/read_loop_panel.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_usb_adapter.h"
#include "windows/frm_plot.h"

using namespace clinora;

namespace {

constexpr int kRuns = 5;   // of each kind; the median is reported

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;

    SteadyClock clock;
    BusyLoop loop;
    bench::LoopUserInterface ui;
    bench::SimulatedHardware hardware(clock);
    Evaluation eval(Platform{hardware.wire, clock, ui, loop, false, &hardware.bus});
    eval.regTable.BuildRegTable();

    std::printf("calibrating the pause loop...\n");
    eval.delay.CalibrateDelay();
    std::printf("DelayCount = %d passes per 10 us\n\n", eval.delay.DelayCount);

    QTemporaryDir folder;
    frmMain w(eval);
    w.setDatalogFolders({folder.path(), folder.path()});
    w.setConfigPath(QDir(folder.path()).filePath("Clinora.cfg").toStdString());
    eval.settings.Interface = Settings::kParallelPort;
    eval.settings.PortAddress = 0x378;
    w.Form_Load();
    w.show();
    w.Form_Activate();

    struct Route {
        const char* name;
        std::int16_t interface;
        double readMs;
    };
    // The Plot window, opened once; "closed" is the window hidden again, as a user leaves it.
    w.mnuPlot_Click();
    auto* plot = w.findChild<frmPlot*>(QStringLiteral("frmPlot"));
    plot->hide();

    for (const Route& r : {Route{"simulated parallel port", Settings::kParallelPort, 0.4},
                           Route{"simulated USB adapter", Settings::kUsbAdapter, 0.2}}) {
        eval.settings.Interface = r.interface;
        if (r.interface == Settings::kUsbAdapter) {
            eval.usb.FindUsbBuffers();
            if (!eval.usb.UsbBuf.Present) {
                std::printf("%s: no card found, skipped\n", r.name);
                continue;
            }
        }
        const double ceiling = 1000.0 / (9 * r.readMs + 1.0);
        // Runs alternate between the plot closed and open, so that the machine's moods fall on both.
        std::vector<double> closed;
        std::vector<double> open;
        long long written = 0;
        long long passes = 0;
        for (int run = 0; run < 2 * kRuns; ++run) {
            const bool plotOpen = run % 2 == 1;
            plot->setVisible(plotOpen);
            const double start = clock.seconds();
            passes = bench::runLoggedLoop(w, ui, [&](long long) { return clock.seconds() - start < seconds; });
            (plotOpen ? open : closed).push_back(passes / (clock.seconds() - start));
            written = bench::datalogRecords(w.readLoop().datalogFileName());
        }
        const double closedRate = median(closed);
        const double openRate = median(open);
        std::printf("read loop, logging, delay 0, %-24s plot closed %7.1f passes/s  ceiling %6.1f  ratio %.3f  "
                    "(target >= 0.90)  records %lld of %lld\n",
                    r.name, closedRate, ceiling, closedRate / ceiling, written, passes);
        std::printf("%-53s plot open   %7.1f passes/s  open / closed %.3f  (target >= 0.97)\n", "", openRate,
                    openRate / closedRate);
    }
    return ui.messages == 0 ? 0 : 1;
}
