// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include "app/frm_main.h"
#include "evaluation/evaluation.h"
#include "hardware/program_hardware.h"
#include "platform/recording_user_interface.h"
#include "support/fakes.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

// The main window on the programs' own hardware for --simulate, with the wire trace wired in as
// the programs wire it; `optionPath` is --trace-vcd's file (none when empty).
struct TraceRig {
    explicit TraceRig(const QString& optionPath = {}, int limitMiB = WireTrace::kDefaultLimitMiB)
        : hardware(clock, [&] {
              HardwareChoice choice;
              choice.simulate = true;
              choice.wireTrace = {optionPath.toStdString(), limitMiB};
              return choice;
          }())
    {
        eval.regTable.BuildRegTable();
        eval.delay.markCalibrated(100);
        loop.clock = &clock;
        loop.secondsPerPass = 1e-7;
        hardware.simulated()->card.spend = [this](double s) { clock.advance(s); };
        eval.settings.Interface = Settings::kParallelPort;
        eval.settings.PortAddress = 0x378;
        window.setConfigPath(QDir(folder.path()).filePath("Clinora.cfg").toStdString());
        window.setWireTrace(hardware.wireTrace());
        started = hardware.startChosenWireTrace();
        window.showWireTraceState();
        window.Form_Load();
    }
    QString path(const char* name) const { return QDir(folder.path()).filePath(QString::fromLatin1(name)); }
    QAction* item(const char* name) const { return window.findChild<QAction*>(QString::fromLatin1(name)); }
    bool notesHold(const QString& vcd, const char* text) const
    {
        QFile notes(vcd + ".txt");
        return notes.open(QIODevice::ReadOnly) && notes.readAll().contains(text);
    }

    QTemporaryDir folder;
    ManualClock clock{1000.0};
    ProgramHardware hardware;
    RecordingUserInterface ui;
    CountingLoop loop;
    Evaluation eval{Platform{hardware.port(), clock, ui, loop, false, &hardware.usb()}};
    frmMain window{eval};
    std::string started;
};

} // namespace

TEST(WireTraceMenuTest, TheTwoItemsCloseTheInterfaceMenuAfterASeparator)
{
    TraceRig rig;
    auto* menu = rig.window.findChild<QMenu*>(QStringLiteral("mnuInterface"));
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{"Parallel", "Usb", "-", "Record Wire Trace...", "Stop Wire Trace"}));
    EXPECT_TRUE(rig.item("mnuTraceStart")->isEnabled());
    EXPECT_FALSE(rig.item("mnuTraceStop")->isEnabled()) << "no trace runs";
}

TEST(WireTraceMenuTest, ATraceFromTheOptionRunsUntilANewOneReplacesItAndStopEndsThat)
{
    QTemporaryDir folder;
    const QString first = QDir(folder.path()).filePath("option.vcd");
    TraceRig rig(first);
    EXPECT_EQ(rig.started, "");
    EXPECT_TRUE(rig.item("mnuTraceStop")->isEnabled()) << "the option's trace shows as running";
    rig.eval.regs.ReadReg(PRODUCT_ID);

    const QString second = rig.path("menu.vcd");
    ASSERT_TRUE(rig.window.startTraceTo(second));
    EXPECT_TRUE(rig.notesHold(first, "read PRODUCT_ID -> 0x3F0A")) << "the first trace was stopped and written out";
    EXPECT_TRUE(rig.item("mnuTraceStop")->isEnabled());
    rig.eval.regs.ReadReg(Smpl_Prd);

    rig.item("mnuTraceStop")->trigger();
    EXPECT_FALSE(rig.hardware.wireTrace().running());
    EXPECT_FALSE(rig.item("mnuTraceStop")->isEnabled());
    EXPECT_TRUE(rig.notesHold(second, "read Smpl_Prd -> "));
    EXPECT_FALSE(rig.notesHold(second, "PRODUCT_ID")) << "each trace holds its own accesses";
    EXPECT_TRUE(rig.ui.messages.empty());

    EXPECT_FALSE(rig.window.startTraceTo(rig.path("no/folder/t.vcd")));
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "The wire trace could not be written to " +
                                           rig.path("no/folder/t.vcd").toStdString() + ": No such file or directory");
}

TEST(WireTraceMenuTest, ATraceAtItsLimitIsToldOnceTheAccessIsOver)
{
    QTemporaryDir folder;
    TraceRig rig(QDir(folder.path()).filePath("limit.vcd"), 1);
    while (rig.hardware.wireTrace().running())
        rig.eval.regs.ReadReg(Xaccel_Out);
    EXPECT_TRUE(rig.ui.messages.empty()) << "not told inside a port access";
    QCoreApplication::processEvents();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "The wire trace " + QDir(folder.path()).filePath("limit.vcd").toStdString() +
                                           " reached its size limit of 1 MiB and was stopped.");
    EXPECT_FALSE(rig.item("mnuTraceStop")->isEnabled());
}
