// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <filesystem>
#include <unistd.h>

#include "app/frm_main.h"
#include "windows/frm_port.h"
#include "app/interface_selection.h"
#include "support/sim_rig.h"
#include "windows_build/port_driver_install.h"
#include "windows/frm_usb_select.h"

using namespace clinora;
using namespace clinora::testing;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The selection logic with its two menu items, on the simulated chip and card.
struct SelectionRig : SimRig {
    SelectionRig() : SimRig(PortAccess::NotYetOpened)
    {
        mnuPort.setCheckable(true);
        mnuUsb.setCheckable(true);
        selection.setMenuItems(&mnuPort, &mnuUsb);
        selection.systemName = [] { return std::string("Linux"); };
        selection.runModal = [this](QDialog& d) {
            shown.push_back(d.objectName().toStdString());
            if (auto* select = dynamic_cast<frmUSBselect*>(&d))
                select->Form_Activate();
            if (userAction)
                userAction(d);
        };
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const auto& m : ui.messages)
            t.push_back(m.text);
        return t;
    }
    QAction mnuPort{"Parallel"};
    QAction mnuUsb{"Usb"};
    InterfaceSelection selection{eval, nullptr};
    std::vector<std::string> shown;
    std::function<void(QDialog&)> userAction;
};

struct FakeRegistry final : Registry {
    std::string readValue(const std::string&, const std::string&) override { return start; }
    void writeNumber(const std::string&, const std::string&, std::uint32_t n) override { start = std::to_string(n); }
    std::string start = "2";
};

struct FakeRunner final : ProcessRunner {
    int RunAndWait(const std::string&) override { return ++runs, 0; }
    int runs = 0;
};

} // namespace

TEST(OsNameTest, KernelTypeAndVersion)
{
    EXPECT_EQ(osNameFor("winnt", "5.0.2195"), "WinNT");
    EXPECT_EQ(osNameFor("winnt", "4.0"), "WinNT");
    EXPECT_EQ(osNameFor("winnt", "5.1.2600"), "WinXP");
    EXPECT_EQ(osNameFor("winnt", "10.0.19045"), "WinXP");
    EXPECT_EQ(osNameFor("linux", "6.1.0"), "Linux");
    EXPECT_TRUE(needsPortAccessStep("Linux"));
    EXPECT_TRUE(needsPortAccessStep("WinXP"));
    EXPECT_FALSE(needsPortAccessStep("Win98"));
    EXPECT_FALSE(needsPortAccessStep("Win95"));
}

TEST(InterfaceLoadTest, SavedUsbWithACardChecksUsbAndSendsTheStoredSettings)
{
    SelectionRig rig;
    rig.eval.settings.Interface = Settings::kUsbAdapter;
    rig.eval.usb.SpiStaticBits = 0x28;
    rig.eval.usb.SpiWordDelay = 40;
    rig.selection.prepareSavedInterface();
    EXPECT_TRUE(rig.shown.empty());
    EXPECT_TRUE(rig.eval.usb.UsbBuf.Present);
    EXPECT_TRUE(rig.mnuUsb.isChecked());
    EXPECT_FALSE(rig.mnuPort.isChecked());
    const auto& log = rig.card.commandLog;
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(std::vector<Bytes>(log.end() - 2, log.end()), (std::vector<Bytes>{{12, 0x28}, {11, 40}}));
    EXPECT_EQ(rig.selection.OSName, "Linux");
    EXPECT_TRUE(rig.ui.messages.empty());
}

TEST(InterfaceLoadTest, SavedUsbWithoutACardOpensTheSelectionWindow)
{
    SelectionRig rig;
    rig.usbBus.unplug(0);
    rig.eval.settings.Interface = Settings::kUsbAdapter;
    rig.selection.prepareSavedInterface();
    EXPECT_EQ(rig.shown, std::vector<std::string>{"frmUSBselect"});
    EXPECT_FALSE(rig.mnuUsb.isChecked());
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kUsbAdapter); // dropped by the next check
    EXPECT_FALSE(rig.selection.Check_Interface());
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kNoInterface);
}

TEST(InterfaceLoadTest, UsbIsNotOfferedOnWindows95)
{
    SelectionRig rig;
    rig.selection.systemName = [] { return std::string("Win95"); };
    rig.eval.settings.Interface = Settings::kUsbAdapter;
    rig.selection.prepareSavedInterface();
    EXPECT_EQ(rig.texts(), std::vector<std::string>{"USB not available for Windows95"});
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kNoInterface);
    EXPECT_FALSE(rig.mnuUsb.isEnabled());
    EXPECT_FALSE(rig.mnuUsb.isChecked());
    EXPECT_EQ(rig.card.requests, 0);
}

TEST(InterfaceLoadTest, ParallelPortOnAnNtClassSystemInstallsTheDriverOnce)
{
    SelectionRig rig;
    FakeRegistry registry;
    registry.start = "";
    FakeRunner runner;
    runner.runs = 0;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("clinora_nt_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    PortDriverInstaller installer(registry, runner, rig.ui, folder.string());
    rig.selection.setPortDriverInstaller(&installer);
    rig.selection.systemName = [] { return std::string("WinXP"); };
    rig.eval.settings.PortAddress = 888;
    rig.selection.prepareSavedInterface();
    EXPECT_EQ(runner.runs, 1);
    EXPECT_TRUE(rig.eval.port.PortOpened);
    ASSERT_FALSE(rig.wire.writeLog().empty());
    EXPECT_EQ(rig.wire.writeLog()[0].address, 0x379); // the port's start state
    EXPECT_TRUE(rig.mnuPort.isChecked());
    // The installer left no demand start: the one message about it.
    EXPECT_EQ(rig.texts(), std::vector<std::string>{"The required I/O drivers could not be installed."});
    std::filesystem::remove(installer.batchPath());
    std::filesystem::remove_all(folder);
}

TEST(InterfaceLoadTest, ConsumerWindowsNeedsNoPreparation)
{
    SelectionRig rig;
    rig.selection.systemName = [] { return std::string("Win98"); };
    rig.selection.prepareSavedInterface();
    EXPECT_FALSE(rig.eval.port.PortOpened);
    EXPECT_TRUE(rig.wire.writeLog().empty());
    EXPECT_FALSE(rig.mnuPort.isChecked());
}

TEST(InterfaceLoadTest, NoPortAccessIsAttemptedForAddressZero)
{
    SelectionRig rig;
    rig.eval.settings.PortAddress = 0;
    rig.selection.prepareSavedInterface();
    EXPECT_FALSE(rig.eval.port.PortOpened);
    EXPECT_TRUE(rig.wire.writeLog().empty());
}

TEST(InterfaceMenuTest, UsbWithACardSelectsTheAdapter)
{
    SelectionRig rig;
    rig.mnuPort.setChecked(true);
    rig.selection.mnuUsb_Click();
    EXPECT_EQ(rig.shown, std::vector<std::string>{"frmUSBselect"});
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kUsbAdapter);
    EXPECT_TRUE(rig.mnuUsb.isChecked());
    EXPECT_FALSE(rig.mnuPort.isChecked());
    EXPECT_TRUE(rig.selection.Check_Interface());
}

TEST(InterfaceMenuTest, UsbClosedWithNoCardLeavesNoInterface)
{
    SelectionRig rig;
    rig.usbBus.unplug(0);
    rig.mnuPort.setChecked(true);
    rig.selection.mnuUsb_Click();
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kNoInterface);
    EXPECT_FALSE(rig.mnuUsb.isChecked());
    EXPECT_FALSE(rig.mnuPort.isChecked());
}

TEST(InterfaceMenuTest, UsbWithNoneChosenLeavesNoInterface)
{
    SelectionRig rig;
    rig.userAction = [](QDialog& d) { static_cast<frmUSBselect&>(d).optUsbPort_Click(4); };
    rig.selection.mnuUsb_Click();
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kNoInterface);
    EXPECT_FALSE(rig.mnuUsb.isChecked());
}

TEST(InterfaceMenuTest, CardLostDuringTheRunIsDroppedAtTheNextCheck)
{
    SelectionRig rig;
    rig.selection.mnuUsb_Click();
    rig.card.unplugged = true;
    rig.eval.regs.ReadReg(Temp_Out);
    EXPECT_FALSE(rig.eval.regs.LastTransferOk);
    rig.ui.messages.clear();
    EXPECT_FALSE(rig.selection.Check_Interface());
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kNoInterface);
    EXPECT_EQ(rig.texts(), std::vector<std::string>{"Please select an interface first"});
    EXPECT_FALSE(rig.mnuUsb.isChecked());
    EXPECT_FALSE(rig.mnuPort.isChecked());
}

TEST(InterfaceMenuTest, ParallelTakesTheAddressFromTheDialog)
{
    SelectionRig rig;
    rig.eval.settings.Interface = Settings::kUsbAdapter;
    rig.mnuUsb.setChecked(true);
    rig.userAction = [](QDialog& d) {
        auto& port = static_cast<frmPort&>(d);
        port.Form_Activate();
        d.findChild<QLineEdit*>("txtUser")->setText("278");
        port.cmdOK_Click();
    };
    rig.selection.mnuPort_Click();
    EXPECT_EQ(rig.shown, std::vector<std::string>{"frmPort"});
    EXPECT_EQ(rig.eval.settings.PortAddress, 0x278);
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kParallelPort);
    EXPECT_TRUE(rig.mnuPort.isChecked());
    EXPECT_FALSE(rig.mnuUsb.isChecked());
    EXPECT_EQ(rig.wire.base(), 0x278);
}

TEST(InterfaceMenuTest, ParallelCancelledWithAnAddressSetStillSelectsThePort)
{
    SelectionRig rig;
    rig.eval.settings.Interface = Settings::kNoInterface;
    rig.userAction = [](QDialog& d) { static_cast<frmPort&>(d).cmdCancel_Click(); };
    rig.selection.mnuPort_Click();
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kParallelPort);
    EXPECT_TRUE(rig.mnuPort.isChecked());
    EXPECT_TRUE(rig.eval.port.PortOpened) << "the port now selected was opened and initialised";
    EXPECT_EQ(rig.wire.base(), 0x378);

    rig.eval.settings.PortAddress = 0;
    rig.eval.settings.Interface = Settings::kNoInterface;
    rig.mnuPort.setChecked(false);
    rig.selection.mnuPort_Click();
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kNoInterface);
    EXPECT_FALSE(rig.mnuPort.isChecked());
}

// The whole way from the main window: the adapter chosen, then "Read" reads over it.
TEST(InterfaceMenuTest, MainWindowReadsOverTheAdapter)
{
    SelectionRig rig;
    rig.selection.mnuUsb_Click();
    rig.wire.clearWriteLog();
    rig.card.clearLog();
    frmMain w(rig.eval);
    w.cmdReadData_Click();
    EXPECT_TRUE(rig.wire.writeLog().empty());
    // The nine reads in one transfer, with the word delay held for it and given back.
    ASSERT_EQ(rig.card.commandLog.size(), 3u);
    EXPECT_EQ(rig.card.commandLog[1][2], 10);
    const QString temp = w.findChild<QLineEdit*>("txtReadReg_5")->text();
    EXPECT_NEAR(temp.toDouble(), 25.0, 1.0);
}
