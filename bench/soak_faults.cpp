// SPDX-License-Identifier: GPL-3.0-or-later
// Soak of the logging read loop over the simulated adapter card, with the card failing now and
// then: 100 000 logged passes (or the count given). Every few thousand passes (seeded, at random)
// one USB request of a pass fails in one of the ways a card fails (request error, short reply,
// timeout, unplug); the run stops with the adapter's message, the card is chosen again and a new
// logging run starts. Checks that
// - each datalog holds exactly the passes that reached the chip: those whose transfer (the nine
//   register reads travel as one) brought the card's whole answer back (counted at the driver,
//   independently of the program);
// - every record is well formed: numbered 1, 2, ... without a gap, seven numbers, "New"/"Old",
//   "OK"/"Alarm" and the status;
// - each failure is said once;
// - resident memory after the first 25 000 passes grows by less than 1 MiB.
//
//   bench_soak_faults [passes] [seed]

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "evaluation/evaluation.h"
#include "loop_bench_support.h"
#include "main_window/read_loop_panel.h"
#include "sim/simulated_hardware.h"
#include "support/faulty_ezusb.h"
#include "windows/frm_usb_select.h"

using namespace clinora;
using Fault = testing::FaultyEzUsb::Fault;

using bench::NoSpin;
using bench::residentBytes;
using bench::SteppingClock;

namespace {

// Replies read in one pass: its nine register reads (the seven outputs, register 8 and the
// status) travel as one transfer.
constexpr int kRepliesPerPass = 1;
// Requests in one pass: the transfer is a pipe request and a write, a pipe request and a read.
constexpr int kRequestsPerPass = 4;

struct FileCheck {
    long long records = 0;
    long long malformed = 0;
};

// Reads a datalog (comma-separated) and checks each record's form.
FileCheck checkDatalog(const QString& path)
{
    FileCheck c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {-1, 0};
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 7; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.isEmpty() && i == lines.size() - 1)
            break; // after the last CR LF
        ++c.records;
        bool ok = line.endsWith('\r');
        line.chop(1);
        const QList<QByteArray> fields = line.split(',');
        ok = ok && fields.size() == 11 && fields[0].toLongLong() == c.records;
        for (int k = 1; ok && k <= 7; ++k)
            fields[k].toDouble(&ok);
        ok = ok && (fields[8] == "New" || fields[8] == "Old") && (fields[9] == "OK" || fields[9] == "Alarm");
        if (ok)
            fields[10].toInt(&ok);
        c.malformed += ok ? 0 : 1;
    }
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long long passes = argc > 1 ? std::atoll(argv[1]) : 100000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 2026;
    // Memory is measured from here on: by then the datalog files, the card selection window and the
    // allocator have reached their working size.
    constexpr long long kBaselineAt = 25000;

    SteadyClock steady;
    SteppingClock clock;
    NoSpin loop;
    bench::LoopUserInterface ui;
    sim::SimulatedHardware hardware(clock, 1, kDefaultAdapterVendorId, kProductFifo4);
    hardware.card.spend = nullptr; // the card takes no time: a soak is about records and memory
    testing::FaultyEzUsb faults(hardware.bus);
    faults.recordCodes = false;
    Evaluation eval(Platform{hardware.wire, clock, ui, loop, false, &faults});
    eval.regTable.BuildRegTable();
    eval.delay.markCalibrated(1);

    QTemporaryDir folder;
    frmMain w(eval);
    w.setDatalogFolders({folder.path(), folder.path()});
    w.setConfigPath(QDir(folder.path()).filePath("Clinora.cfg").toStdString());
    eval.settings.Interface = Settings::kUsbAdapter;
    eval.usb.FindUsbBuffers();
    w.Form_Load();
    w.show();

    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> gap(2000, 5000);
    std::uniform_int_distribution<int> request(1, kRequestsPerPass);
    std::uniform_int_distribution<int> kind(0, 3);
    const Fault kinds[] = {Fault::RequestError, Fault::ShortReply, Fault::Timeout, Fault::Unplug};

    long long logged = 0, reached = 0, malformed = 0, runs = 0, failures = 0, absorbed = 0, unsaid = 0, repeated = 0;
    long long fileMismatches = 0;
    long baseline = -1;
    const double start = steady.seconds();
    while (logged < passes) {
        // The card is chosen again, as the user does under "Interface" > "Usb".
        faults.heal();
        eval.settings.Interface = Settings::kUsbAdapter;
        {
            frmUSBselect select(eval, &w);
            select.Form_Activate();
        }
        if (!eval.usb.UsbBuf.Present) {
            std::fprintf(stderr, "the card could not be chosen again\n");
            return 1;
        }
        w.Form_Activate();
        ui.messages = 0;
        faults.restartCount();
        // The pass of this run that meets the next fault; a fault the card shrugs off (a short
        // answer to a request whose rest the program does not need) is followed by another.
        long long failAt = gap(random);
        const long long readsBefore = faults.fullReads;
        int struck = 0;
        const long long written = bench::runLoggedLoop(w, ui, [&](long long records) {
            const long long total = logged + records;
            clock.step(0.005);
            if (total == kBaselineAt && baseline < 0)
                baseline = residentBytes();
            if (records == failAt - 1) {
                faults.arm(request(random), kinds[kind(random)]);
                failAt += gap(random);
                ++struck;
            }
            return total < passes;
        });
        ++runs;
        const long long answers = faults.fullReads - readsBefore;
        const long long reachedThisRun = answers / kRepliesPerPass;
        const FileCheck file = checkDatalog(w.readLoop().datalogFileName());
        logged += written;
        reached += reachedThisRun;
        malformed += file.malformed;
        if (file.records != reachedThisRun || file.records != written)
            ++fileMismatches;
        if (eval.usb.UsbBuf.Present) {
            absorbed += struck; // faults that met a request whose loss did not matter
        } else {
            absorbed += struck - 1;
            ++failures;
            unsaid += ui.messages == 0 ? 1 : 0;
            repeated += ui.messages > 1 ? 1 : 0;
        }
        if (runs % 5 == 0)
            std::fprintf(stderr, "  %lld passes, %lld runs, resident %.2f MiB\n", logged, runs,
                         residentBytes() / 1048576.0);
    }
    const long after = residentBytes();
    const double growthMiB = (after - baseline) / 1048576.0;

    std::printf("soak with faults (seed %u): %lld logged passes in %lld runs, %.1f s\n", seed, logged, runs,
                steady.seconds() - start);
    std::printf("card failures %lld (said once each: %s), faults the card shrugged off %lld\n", failures,
                unsaid == 0 && repeated == 0 ? "yes" : "NO", absorbed);
    std::printf("records on disk %lld, passes that reached the chip %lld: %s; runs whose file differs %lld\n", logged,
                reached, logged == reached ? "equal" : "DIFFERENT", fileMismatches);
    std::printf("malformed records %lld\n", malformed);
    std::printf("resident memory after %lld passes %.2f MiB, at the end %.2f MiB, growth %.3f MiB  (target < 1 MiB)\n",
                kBaselineAt, baseline / 1048576.0, after / 1048576.0, growthMiB);
    const bool ok =
        logged == reached && fileMismatches == 0 && malformed == 0 && unsaid == 0 && repeated == 0 && growthMiB < 1.0;
    return ok ? 0 : 1;
}
