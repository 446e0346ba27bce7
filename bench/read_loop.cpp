// Read loop with logging and no pause between passes, on the simulated chip behind the simulated
// parallel port and behind the simulated USB adapter card. Reports the passes per second against
// the ceiling that the chip's mandated pauses allow: per pass nine register reads (0.4 ms each
// over the parallel port: the 0.2 ms access pause and 0.1 ms idle after each of the two frames;
// 0.2 ms over the adapter) and the loop's own 1 ms pause. Target: ratio 0.90 or more.
//
//   bench_read_loop [seconds per interface, default 5]

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "evaluation/evaluation.h"
#include "loop_bench_support.h"
#include "main_window/read_loop_panel.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_usb_adapter.h"

using namespace clinora;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;

    SteadyClock clock;
    BusyLoop loop;
    bench::LoopUserInterface ui;
    sim::SimClinora chip(clock);
    chip.setFrameLogEnabled(false);
    sim::SimParallelPortWire wire(chip);
    wire.setWriteLogEnabled(false);
    sim::SimUsbCard card(&chip);
    sim::SimUsbBus bus;
    bus.plug(0, card);
    Evaluation eval(Platform{wire, clock, ui, loop, false, &bus});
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
        const double start = clock.seconds();
        const long long passes = bench::runLoggedLoop(w, ui, [&](long long) { return clock.seconds() - start < seconds; });
        const double elapsed = clock.seconds() - start;
        const double ceiling = 1000.0 / (9 * r.readMs + 1.0);
        const double rate = passes / elapsed;
        const long long written = bench::datalogRecords(w.readLoop().datalogFileName());
        std::printf("read loop, logging, delay 0, %-24s %7.1f passes/s  ceiling %6.1f  ratio %.3f  (target >= 0.90)"
                    "  records %lld of %lld\n",
                    r.name, rate, ceiling, rate / ceiling, written, passes);
    }
    return ui.messages == 0 ? 0 : 1;
}
