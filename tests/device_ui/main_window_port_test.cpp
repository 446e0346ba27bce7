// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's read loop on the parallel port through the real LinuxPortIo and the kernel's
// ppdev calls, to a port emulated with umockdev (see device/emulated_parport.h) that stops
// answering in the middle of the run. Runs under umockdev-wrapper on Qt's offscreen platform.

// The emulation's GLib headers come before Qt's, whose keyword macros (signals) they would trip on.
#include "device/emulated_parport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>

#include "app/frm_main.h"
#include "evaluation/evaluation.h"
#include "platform/linux_port_io.h"
#include "sim/sim_clinora.h"
#include "support/fakes.h"
#include "support/hooked_rig.h"
#include "support/widgets.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

// The program as it starts with the parallel port at 378h saved as its interface: the kernel
// lists the emulated port there, and the loading opens and claims it.
struct PortMainWindowRig {
    PortMainWindowRig()
    {
        chip.setNoiseEnabled(false);
        eval.regTable.BuildRegTable();
        eval.delay.markCalibrated(1);
        eval.settings.Interface = Settings::kParallelPort;
        eval.settings.PortAddress = 0x378;
        window.setConfigPath(QDir(folder.path()).filePath("Clinora.cfg").toStdString());
        window.setDatalogFolders({folder.path(), QDir(folder.path()).filePath("documents")});
        window.Form_Load();
    }
    QPushButton* loopButton() const { return findControl<QPushButton>(window, "cmdReadLoop"); }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const auto& m : ui.recorder.messages)
            t.push_back(m.text);
        return t;
    }
    // "Interface" > "Parallel", the address confirmed in the port dialog.
    void choosePort()
    {
        QTimer::singleShot(0, [] {
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->isVisible() && t->objectName() == QLatin1String("frmPort")) {
                    t->findChild<QLineEdit*>("txtUser")->setText(QStringLiteral("378"));
                    t->findChild<QPushButton*>("cmdOK")->click();
                }
        });
        window.mnuPort_Click();
    }

    ManualClock clock{1000.0};
    sim::SimClinora chip{clock, 7, sim::SimClinora::TimingRules::NotEnforced}; // the clock stands still
    sim::SimParallelPortWire wire{chip};
    Testbed bed;
    EmulatedParport port{bed, 0, 0x378, wire};
    LinuxPortIo io;
    HookedUserInterface ui;
    CountingLoop loop;
    Evaluation eval{Platform{io, clock, ui, loop, false}};
    QTemporaryDir folder;
    frmMain window{eval};
};

} // namespace

TEST(PortMainWindowTest, APortThatStopsAnsweringEndsTheRunOnceAndIsChosenAgain)
{
    ASSERT_TRUE(Testbed::underPreload()) << "run under umockdev-wrapper";
    PortMainWindowRig rig;
    ASSERT_TRUE(rig.eval.port.PortOpened) << (rig.texts().empty() ? "" : rig.texts()[0]);
    ASSERT_EQ(rig.port.claims, 1);
    rig.ui.recorder.messages.clear();

    // Three records, then the port card is pulled in the middle of a pass.
    findControl<QCheckBox>(rig.window, "chkDatalog")->setChecked(true);
    int pumps = 0;
    rig.ui.onProcessEvents = [&] {
        if (findControl<QLineEdit>(rig.window, "txtLoopCount")->text() == "3")
            rig.port.stopAnswering(500, ENODEV);
        if (++pumps == 2000 && rig.loopButton()->text() == "STOP") {
            ADD_FAILURE() << "the run did not stop";
            rig.loopButton()->click();
        }
    };
    rig.loopButton()->click();
    rig.ui.onProcessEvents = nullptr;

    EXPECT_EQ(rig.loopButton()->text(), "Start");
    EXPECT_EQ(rig.texts(), std::vector<std::string>{
                               "The parallel port at 378h stopped answering.\nNo such device. Check the port card "
                               "and its driver (parport_pc, ppdev), then choose the port again under \"Interface\" > "
                               "\"Parallel\"."});
    QFile datalog(QDir(rig.folder.path()).filePath("Datalog_1.csv"));
    ASSERT_TRUE(datalog.open(QIODevice::ReadOnly));
    QString all = QString::fromLatin1(datalog.readAll());
    all.chop(2);
    const QStringList lines = all.split("\r\n");
    EXPECT_EQ(lines.size(), 7 + 3) << "the header and the three records before the failure";
    EXPECT_TRUE(lines.last().startsWith("3,"));
    EXPECT_FALSE(rig.eval.port.PortOpened);
    EXPECT_EQ(rig.port.releases, 1) << "the port was given back";
    EXPECT_EQ(rig.port.refused, 1) << "nothing was asked of the port after its failure";

    // The next window asks for an interface; "Parallel" > OK opens the port again.
    rig.ui.recorder.messages.clear();
    EXPECT_FALSE(rig.window.Check_Interface());
    EXPECT_EQ(rig.texts(), std::vector<std::string>{"Please select an interface first"});
    rig.port.answerAgain();
    rig.ui.recorder.messages.clear();
    rig.choosePort();
    EXPECT_TRUE(rig.texts().empty()) << rig.texts()[0];
    EXPECT_TRUE(rig.eval.port.PortOpened);
    EXPECT_EQ(rig.port.claims, 2);
    rig.window.cmdReadData_Click();
    EXPECT_TRUE(rig.eval.regs.LastTransferOk);
}
