// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/frm_main.h"
#include "app/qt_user_interface.h"
#include "evaluation/evaluation.h"
#include "platform/pacer.h"
#include "sim/simulated_hardware.h"
#include "platform/clock.h"
#include "platform/user_interface.h"
#include "transport/busy_loop.h"
#include "platform/wire_tracing.h"

namespace clinora::bench {

// Pauses that cost nothing: a soak is about memory and records, not time.
class NoSpin final : public BusyLoop {
public:
    void spin(std::int32_t) override {}
};

// A clock that moves a fixed step each time it is asked to.
class SteppingClock final : public Clock {
public:
    double seconds() const override { return now_; }
    void step(double s) { now_ += s; }

private:
    double now_ = 1000.0;
};

inline long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The desktop of the loop benchmarks: Qt's own event processing (repaints included, so the cost
// of keeping the window alive is measured), messages to standard error, and a callback on every
// event-processing point, where a user's click would land.
class LoopUserInterface final : public UserInterface {
public:
    Answer message(const std::string& text, const std::string& title, Buttons) override
    {
        std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
        ++messages;
        return Answer::Ok;
    }
    void setBusy(bool) override {}
    void processEvents() override
    {
        QCoreApplication::processEvents();
        if (onProcessEvents)
            onProcessEvents();
    }
    // The program's own wait in the event loop, or, as the loops once did, events handled only
    // between spun slices (spinning).
    void waitForEventsUntil(const Clock& clock, double deadline, const std::function<bool()>& stopAsked) override
    {
        if (spinning)
            processEvents();
        else
            waitForQtEventsUntil(clock, deadline, stopAsked);
        if (onProcessEvents)
            onProcessEvents();
    }

    bool spinning = false;

    std::function<void()> onProcessEvents;
    int messages = 0;
};

template <class T = QLineEdit>
T* control(const frmMain& w, const char* name)
{
    return w.findChild<T*>(QString::fromLatin1(name));
}

// Starts a logging run with no pause between passes and lets `keepGoing(records)` decide, at every
// event-processing point, when to stop it. Returns the records written.
template <class KeepGoing>
long long runLoggedLoop(frmMain& w, LoopUserInterface& ui, KeepGoing keepGoing)
{
    control(w, "txtLoopDelay")->setText(QStringLiteral("0"));
    control<QCheckBox>(w, "chkDatalog")->setChecked(true);
    control(w, "txtLoopCount")->clear();
    QPushButton* button = control<QPushButton>(w, "cmdReadLoop");
    QLineEdit* count = control(w, "txtLoopCount");
    ui.onProcessEvents = [&] {
        if (button->text() == QLatin1String("STOP") && !keepGoing(count->text().toLongLong()))
            button->click();
    };
    button->click();
    ui.onProcessEvents = nullptr;
    return count->text().toLongLong();
}

// The simulated chip behind the simulated parallel port at 378h and an adapter card at Ezusb-0,
// no logs kept, and the main window on it once the pauses are set up (open()).
struct BenchBoard {
    // The card spends its word delays on `clock` as a real card does: busy, or mostly asleep on
    // `sleeper`, which the pauses then sleep on as well. Port and card are reached through the wire
    // trace's seams, as in the programs.
    BenchBoard(Clock& clock, BusyLoop& loop, UserInterface& ui, Sleeper* sleeper = nullptr)
        : hardware(clock, 1, kDefaultAdapterVendorId, kProductFifo4, 1, sleeper), chip(hardware.chip),
          card(hardware.card), trace(clock), port(hardware.wire, trace), usb(hardware.bus, trace),
          eval(Platform{port, clock, ui, loop, false, &usb, sleeper})
    {
        eval.regTable.BuildRegTable();
    }
    frmMain& open()
    {
        window = std::make_unique<frmMain>(eval);
        window->setDatalogFolders({folder.path(), folder.path()});
        window->setConfigPath(QDir(folder.path()).filePath("Clinora.cfg").toStdString());
        eval.settings.Interface = Settings::kParallelPort;
        eval.settings.PortAddress = 0x378;
        window->Form_Load();
        window->show();
        window->Form_Activate();
        return *window;
    }

    sim::SimulatedHardware hardware;
    sim::SimClinora& chip;
    sim::SimUsbCard& card;
    WireTrace trace;
    WireTracingPortIo port;
    WireTracingEzUsbDriver usb;
    Evaluation eval;
    QTemporaryDir folder;
    std::unique_ptr<frmMain> window;
};

// Number of record lines in a datalog (the lines after the seven header lines).
inline long long datalogRecords(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    long long lines = 0;
    char buf[1 << 16];
    qint64 n;
    while ((n = f.read(buf, sizeof buf)) > 0)
        for (qint64 i = 0; i < n; ++i)
            lines += buf[i] == '\n';
    return lines - 7;
}

} // namespace clinora::bench
