// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QMenuBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "evaluation/config.h"
#include "app/frm_main.h"
#include "sim/sim_board.h"
#include "support/sim_rig.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

QAction* action(const frmMain& w, const char* name)
{
    auto* a = w.findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
}

// A context whose port access is refused, as for a user without rights to the port.
struct NoAccessRig {
    NoAccessRig()
    {
        eval.regTable.BuildRegTable();
        eval.delay.markCalibrated(1);
        port.enableSucceeds = false;
    }
    RecordingPort port;
    ManualClock clock;
    RecordingUserInterface ui;
    CountingLoop loop;
    Evaluation eval{Platform{port, clock, ui, loop, false}};
};

// The main window on a recording port that fails the test on any address it was not enabled
// for: the parallel port saved at 378h and opened at start, as a user's program has it.
struct GuardedPortRig : NoAccessRig {
    GuardedPortRig()
    {
        port.enableSucceeds = true;
        eval.settings.Interface = Settings::kParallelPort;
        eval.settings.PortAddress = 888;
        window.Form_Load();
    }
    // "Interface" > "Parallel", the address typed and confirmed in the port dialog.
    void choosePort(const char* typed)
    {
        QTimer::singleShot(0, [typed] {
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->isVisible() && t->objectName() == QLatin1String("frmPort")) {
                    t->findChild<QLineEdit*>("txtUser")->setText(QString::fromLatin1(typed));
                    t->findChild<QPushButton*>("cmdOK")->click();
                }
        });
        action(window, "mnuPort")->trigger();
    }
    bool said(const std::string& text) const
    {
        return std::any_of(ui.messages.begin(), ui.messages.end(), [&](const auto& m) { return m.text == text; });
    }
    frmMain window{eval};
};

} // namespace

TEST(MainWindowFrameTest, CaptionAndMenuBarInOrder)
{
    SimRig rig;
    frmMain w(rig.eval);
    EXPECT_EQ(w.windowTitle(), "Orvane - Clinora Evaluation Software - Rev 4");
    QStringList captions;
    for (QAction* a : w.menuBar()->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{"Interface", "Alarms", "Calibration", "GPIO/MSC", "Registers", "About", "Plot",
                                     "Analysis", "Setup", "Exit"}));
    EXPECT_EQ(action(w, "mnuPort")->text(), "Parallel");
    EXPECT_EQ(action(w, "mnuUsb")->text(), "Usb");
}

TEST(MainWindowLoadTest, ParallelPortIsEnabledInitialisedAndChecked)
{
    SimRig rig;
    rig.eval.settings.PortAddress = 888;
    frmMain w(rig.eval);
    w.Form_Load();
    EXPECT_TRUE(rig.eval.port.PortOpened);
    EXPECT_EQ(rig.wire.base(), 0x378);
    ASSERT_GE(rig.wire.writeLog().size(), 2u);
    EXPECT_EQ(rig.wire.writeLog()[0].address, 0x379);
    EXPECT_EQ(rig.wire.writeLog()[0].value, 0x40);
    EXPECT_EQ(rig.wire.writeLog()[1].address, 0x378);
    EXPECT_TRUE(action(w, "mnuPort")->isChecked());
    EXPECT_FALSE(action(w, "mnuUsb")->isChecked());
    EXPECT_TRUE(rig.ui.messages.empty());
}

TEST(MainWindowLoadTest, RefusedPortAccessSaysSoAndWritesNothing)
{
    NoAccessRig rig;
    rig.eval.settings.Interface = Settings::kParallelPort;
    rig.eval.settings.PortAddress = 888;
    frmMain w(rig.eval);
    w.Form_Load();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].title, "Error");
    EXPECT_EQ(rig.ui.messages[0].text.substr(0, 48), "The required I/O drivers could not be installed.");
    EXPECT_NE(rig.ui.messages[0].text.find("no access in this test"), std::string::npos);
    EXPECT_FALSE(rig.eval.port.PortOpened);
    EXPECT_TRUE(rig.port.writes.empty());
}

TEST(MainWindowLoadTest, UnknownInterfaceIsDroppedWithAMessage)
{
    // On the machine's hardware the request comes with the way to the simulated chip; on the
    // simulated chip (a saved "none") it comes alone.
    const std::string request = "Please select an interface before taking data";
    const std::string hint = "No hardware at hand? Choose \"Start on the Simulated Chip\" in the program's menu "
                             "entry, or run clinora-eval --simulate.";
    for (const bool simulated : {false, true})
        for (std::int16_t saved : {0, 3, -1}) {
            SimRig rig;
            rig.eval.settings.Interface = saved;
            sim::SimBoard board(rig.chip, rig.wire, rig.card, rig.usbBus);
            frmMain w(rig.eval);
            if (simulated)
                w.addSimulationCommand(board);
            w.Form_Load();
            EXPECT_EQ(rig.eval.settings.Interface, 0);
            ASSERT_EQ(rig.ui.messages.size(), 1u);
            EXPECT_EQ(rig.ui.messages[0].text, simulated ? request : request + "\n" + hint) << saved;
            EXPECT_EQ(rig.ui.messages[0].title, "Clinora Evaluation");
        }
}

TEST(CheckInterfaceTest, RefusesWithoutAUsableInterface)
{
    SimRig rig;
    frmMain w(rig.eval);
    EXPECT_TRUE(w.Check_Interface());
    EXPECT_TRUE(action(w, "mnuPort")->isChecked());
    EXPECT_TRUE(rig.ui.messages.empty());

    rig.eval.settings.PortAddress = 0;
    EXPECT_FALSE(w.Check_Interface());
    EXPECT_EQ(rig.eval.settings.Interface, 0);
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "Please select an interface first");
    EXPECT_FALSE(action(w, "mnuPort")->isChecked());
    EXPECT_FALSE(action(w, "mnuUsb")->isChecked());
}

TEST(ExitTest, SavesTheConfigurationAndClosesOnce)
{
    namespace fs = std::filesystem;
    const fs::path cfg = fs::temp_directory_path() / ("clinora_exit_" + std::to_string(::getpid()) + ".cfg");
    SimRig rig;
    rig.freezeTime(); // the test sets the time itself
    rig.eval.settings.PortAddress = 0x278;
    frmMain w(rig.eval);
    w.setConfigPath(cfg.string());
    w.show();
    rig.loop.total = 0;
    action(w, "MnuExit")->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(rig.loop.total, 25000); // the 250 ms pause before saving
    Settings back;
    ReadConfig(cfg.string(), back);
    EXPECT_EQ(back.Interface, 1);
    EXPECT_EQ(back.PortAddress, 0x278);
    w.close();
    EXPECT_EQ(rig.loop.total, 25000);
    fs::remove(cfg);
}

TEST(ExitTest, ASettingsFileThatCannotBeWrittenIsSaidOnce)
{
    namespace fs = std::filesystem;
    const fs::path cfg = fs::temp_directory_path() / ("clinora_gone_" + std::to_string(::getpid())) / "Clinora.cfg";
    SimRig rig;
    frmMain w(rig.eval);
    w.setConfigPath(cfg.string());
    w.show();
    action(w, "MnuExit")->trigger();
    w.close();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text,
              "The settings could not be saved to " + cfg.string() + ": No such file or directory.");
    EXPECT_FALSE(fs::exists(cfg.parent_path()));
}

TEST(MenuCommandsTest, WindowsThatTalkToTheChipNeedAnInterface)
{
    for (const char* name : {"MnuAlarms", "MnuCal", "MnuGpioMsc", "mnuRegisters"}) {
        SimRig rig;
        rig.eval.settings.Interface = Settings::kNoInterface;
        frmMain w(rig.eval);
        action(w, name)->trigger();
        ASSERT_EQ(rig.ui.messages.size(), 1u) << name;
        EXPECT_EQ(rig.ui.messages[0].text, "Please select an interface first");
        for (QWidget* t : QApplication::topLevelWidgets())
            EXPECT_FALSE(t->isVisible()) << name << " opened " << t->objectName().toStdString();
    }
}

TEST(MenuCommandsTest, EachCommandOpensItsWindowAtTheMainWindowsCorner)
{
    const std::pair<const char*, const char*> commands[] = {
        {"MnuAlarms", "FrmAlarm"},        {"MnuCal", "FrmCalReg"},  {"MnuGpioMsc", "frmGpioMisc"},
        {"mnuRegisters", "frmManualReg"}, {"MnuAbout", "frmAbout"},
    };
    for (auto [command, window] : commands) {
        SimRig rig;
        frmMain w(rig.eval);
        w.move(40, 30);
        QString opened;
        QPoint at;
        // Modal windows run their own event loop: look at them from inside it, then close them.
        QTimer::singleShot(0, [&] {
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->isVisible() && t->objectName() == QLatin1String(window)) {
                    opened = t->objectName();
                    at = t->pos();
                    t->close();
                }
        });
        action(w, command)->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(opened, QLatin1String(window)) << command;
        if (std::string_view(command) != "MnuAbout") {
            EXPECT_EQ(at, w.pos()) << command;
        }
        EXPECT_TRUE(rig.ui.messages.empty()) << command;
    }
}

// ---- A parallel port that is no usable interface --------------------------------------------------

TEST(UnusablePortTest, AnAddressThatIsNoNumberSendsNothingFromAnyCommand)
{
    GuardedPortRig rig;
    ASSERT_TRUE(rig.eval.port.PortOpened);
    rig.choosePort("xyz");
    ASSERT_EQ(rig.eval.settings.PortAddress, 0);
    ASSERT_EQ(rig.eval.settings.Interface, Settings::kParallelPort);
    rig.port.writes.clear();
    rig.port.reads.clear();

    rig.window.cmdReadData_Click();
    EXPECT_FALSE(rig.eval.regs.LastTransferOk);
    rig.window.Form_Activate(); // the setup read on a return to the main window
    rig.window.findChild<QPushButton*>("cmdReadLoop")->click();
    EXPECT_EQ(rig.window.findChild<QPushButton*>("cmdReadLoop")->text(), "Start");
    EXPECT_TRUE(rig.said("Please select an interface first"));
    EXPECT_TRUE(rig.port.writes.empty());
    EXPECT_TRUE(rig.port.reads.empty());

    rig.ui.messages.clear();
    action(rig.window, "MnuCal")->trigger();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "Please select an interface first");
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kNoInterface);
}

TEST(UnusablePortTest, APortThatCouldNotBeOpenedSendsNothingAndIsNoInterface)
{
    GuardedPortRig rig;
    rig.port.enableSucceeds = false;
    rig.choosePort("278");
    ASSERT_EQ(rig.eval.settings.PortAddress, 0x278);
    ASSERT_FALSE(rig.eval.port.PortOpened);
    rig.port.writes.clear();
    rig.port.reads.clear();

    rig.window.cmdReadData_Click();
    EXPECT_FALSE(rig.eval.regs.LastTransferOk);
    rig.eval.regs.WriteReg(Smpl_Prd, 9);
    EXPECT_FALSE(rig.eval.regs.LastTransferOk);
    EXPECT_TRUE(rig.port.writes.empty());
    EXPECT_TRUE(rig.port.reads.empty());
    rig.ui.messages.clear();
    EXPECT_FALSE(rig.window.Check_Interface());
    EXPECT_TRUE(rig.said("Please select an interface first"));

    // Choosing a port that opens makes it usable again.
    rig.port.enableSucceeds = true;
    rig.choosePort("378");
    rig.window.cmdReadData_Click();
    EXPECT_TRUE(rig.eval.regs.LastTransferOk);
    EXPECT_FALSE(rig.port.writes.empty());
}
