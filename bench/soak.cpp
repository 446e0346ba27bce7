// SPDX-License-Identifier: GPL-3.0-or-later
// Soak of the logging read loop on the simulated chip: 100 000 logged passes (or the count given).
// Checks that the datalog holds one record per pass and that resident memory after the first
// 1 000 passes grows by less than 1 MiB.
//
//   bench_soak [passes] [--real-time] [--plot]
//
// --plot opens the Plot window (its store bounded to 20 000 passes, so it fills early) and measures
// the memory over the given passes after it has filled.
//
// By default the pauses are counted, not spun, and the simulated time moves 5 ms per pass, so the
// soak takes a minute or two; --real-time runs the pauses and the chip on the real clock.

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "evaluation/evaluation.h"
#include "loop_bench_support.h"
#include "main_window/read_loop_panel.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "windows/frm_plot.h"

using namespace clinora;

using bench::NoSpin;
using bench::residentBytes;
using bench::SteppingClock;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    long long passes = 100000;
    bool realTime = false;
    bool withPlot = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--real-time") == 0)
            realTime = true;
        else if (std::strcmp(argv[i], "--plot") == 0)
            withPlot = true;
        else
            passes = std::atoll(argv[i]);
    }
    // With the Plot window open, its store is kept smaller than the program's million passes, so
    // that it fills early; memory is measured from then on, over `passes` more passes.
    constexpr std::size_t kPlotBound = 20000;
    const long long baselineAt = withPlot ? static_cast<long long>(kPlotBound) + 1000 : 1000;
    passes += baselineAt - 1000;

    SteadyClock steady;
    SteppingClock stepping;
    const Clock& clock = realTime ? static_cast<const Clock&>(steady) : stepping;
    BusyLoop spinning;
    NoSpin counted;
    BusyLoop& loop = realTime ? spinning : counted;
    bench::LoopUserInterface ui;
    sim::SimClinora chip(clock);
    chip.setFrameLogEnabled(false);
    sim::SimParallelPortWire wire(chip);
    wire.setWriteLogEnabled(false);
    Evaluation eval(Platform{wire, clock, ui, loop, false});
    eval.regTable.BuildRegTable();
    eval.settings.Interface = Settings::kParallelPort;
    eval.settings.PortAddress = 0x378;
    if (realTime)
        eval.delay.CalibrateDelay();
    else
        eval.delay.markCalibrated(1);

    QTemporaryDir folder;
    frmMain w(eval);
    w.setDatalogFolders({folder.path(), folder.path()});
    w.setConfigPath(QDir(folder.path()).filePath("Clinora.cfg").toStdString());
    w.Form_Load();
    w.show();
    w.Form_Activate();
    if (withPlot) {
        w.mnuPlot_Click();
        w.findChild<frmPlot*>(QStringLiteral("frmPlot"))->samples() = SampleStore(kPlotBound);
    }

    long baseline = -1;
    long long lastSeen = -1;
    const double start = steady.seconds();
    const long long written = bench::runLoggedLoop(w, ui, [&](long long records) {
        if (records != lastSeen) {
            lastSeen = records;
            stepping.step(0.005);
            if (records == baselineAt)
                baseline = residentBytes();
            if (records % 10000 == 0 && records > 0)
                std::fprintf(stderr, "  %lld passes, resident %.2f MiB\n", records, residentBytes() / 1048576.0);
        }
        return records < passes;
    });
    const long after = residentBytes();
    const long long inFile = bench::datalogRecords(w.readLoop().datalogFileName());
    const double growthMiB = (after - baseline) / 1048576.0;

    std::printf("soak: %lld passes in %.1f s (%s%s)\n", written, steady.seconds() - start,
                realTime ? "real time" : "pauses counted", withPlot ? ", Plot window open" : "");
    std::printf("records in the datalog %lld, passes %lld: %s\n", inFile, written,
                inFile == written && written == passes ? "equal" : "DIFFERENT");
    std::printf("resident memory after %lld passes %.2f MiB, at the end %.2f MiB, growth %.3f MiB"
                "  (target < 1 MiB)\n",
                baselineAt, baseline / 1048576.0, after / 1048576.0, growthMiB);
    const bool ok = inFile == written && written == passes && growthMiB < 1.0 && ui.messages == 0;
    return ok ? 0 : 1;
}
