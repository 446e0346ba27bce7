// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "windows/frm_port.h"
#include "app/interface_selection.h"
#include "support/sim_rig.h"
#include "windows_build/port_driver_install.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

// The dialog over a recording port, so that every enabling and port write can be counted.
struct PortDialogRig {
    PortDialogRig()
    {
        eval.regTable.BuildRegTable();
        eval.delay.markCalibrated(1);
        selection.OSName = "Linux";
        dialog.show();
    }
    void confirm(const char* typed)
    {
        txtUser->setText(QString::fromLatin1(typed));
        dialog.findChild<QPushButton*>("cmdOK")->click();
    }
    RecordingPort port;
    ManualClock clock;
    RecordingUserInterface ui;
    CountingLoop loop;
    Evaluation eval{Platform{port, clock, ui, loop, false}};
    InterfaceSelection selection{eval, nullptr};
    frmPort dialog{eval, [this] { selection.openPortAccessIfNeeded(); }, nullptr};
    QLineEdit* txtUser = dialog.findChild<QLineEdit*>("txtUser");
};

} // namespace

TEST(PortDialogTest, CaptionsAndControls)
{
    PortDialogRig rig;
    EXPECT_EQ(rig.dialog.windowTitle(), "Parallel Port Setup");
    auto* label = rig.dialog.findChild<QLabel*>("Label1");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Port Address (Hex)");
    EXPECT_EQ(label->toolTip(), "Select the Parallel Port Address");
    EXPECT_EQ(rig.dialog.findChild<QPushButton*>("cmdOK")->text(), "OK");
    EXPECT_EQ(rig.dialog.findChild<QPushButton*>("cmdCancel")->text(), "Cancel");
    ASSERT_NE(rig.txtUser, nullptr);
}

TEST(PortDialogTest, ActivationShowsTheAddressInHex)
{
    struct Case {
        std::int16_t address;
        const char* shown;
    };
    for (const Case c : {Case{888, "378"}, Case{0, "0"}, Case{0x3BC, "3BC"}, Case{-2, "FFFE"}}) {
        PortDialogRig rig;
        rig.eval.settings.PortAddress = c.address;
        rig.dialog.Form_Activate();
        EXPECT_EQ(rig.txtUser->text(), c.shown);
    }
}

TEST(PortDialogTest, ConfirmedAddressIsStoredShownAndSelectsTheParallelPort)
{
    struct Case {
        const char* typed;
        std::int16_t stored;
        const char* shown;
    };
    for (const Case c :
         {Case{"3bc", 956, "3BC"}, Case{"xyz", 0, "0"}, Case{"12345", 0, "0"}, Case{"278", 0x278, "278"}}) {
        PortDialogRig rig;
        rig.confirm(c.typed);
        EXPECT_EQ(rig.eval.settings.PortAddress, c.stored) << c.typed;
        EXPECT_EQ(rig.txtUser->text(), c.shown);
        EXPECT_EQ(rig.eval.settings.Interface, Settings::kParallelPort);
        EXPECT_FALSE(rig.dialog.isVisible());
    }
}

TEST(PortDialogTest, AddressThatIsNotHexIsDroppedAtTheNextCheck)
{
    PortDialogRig rig;
    rig.confirm("xyz");
    EXPECT_TRUE(rig.port.enabledAt.empty()); // address 0: no port is touched
    EXPECT_TRUE(rig.port.writes.empty());
    EXPECT_FALSE(rig.selection.Check_Interface());
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "Please select an interface first");
}

TEST(PortDialogTest, EmptyBoxDoesNothingAndCancelAlwaysCloses)
{
    PortDialogRig rig;
    rig.eval.settings.PortAddress = 0x278;
    rig.confirm("");
    EXPECT_TRUE(rig.dialog.isVisible());
    EXPECT_EQ(rig.eval.settings.PortAddress, 0x278);
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kNoInterface);
    rig.txtUser->setText("3bc");
    rig.dialog.findChild<QPushButton*>("cmdCancel")->click();
    EXPECT_FALSE(rig.dialog.isVisible());
    EXPECT_EQ(rig.eval.settings.PortAddress, 0x278);
}

TEST(PortDialogTest, PortAccessIsPreparedOncePerAddress)
{
    PortDialogRig rig;
    rig.confirm("378");
    EXPECT_EQ(rig.port.enabledAt, std::vector<std::uint16_t>{0x378});
    EXPECT_TRUE(rig.eval.port.PortOpened);
    EXPECT_EQ(rig.port.dataWrites(0x379), std::vector<std::uint8_t>{0x40}); // start state
    rig.dialog.show();
    rig.confirm("378");
    EXPECT_EQ(rig.port.enabledAt.size(), 1u);
    // Another port needs its own access.
    rig.dialog.show();
    rig.confirm("278");
    EXPECT_EQ(rig.port.enabledAt, (std::vector<std::uint16_t>{0x378, 0x278}));
}

TEST(PortDialogTest, DriverInstallationRunsAtMostOnce)
{
    struct Registry1 final : Registry {
        std::string readValue(const std::string&, const std::string&) override { return ++reads, "2"; }
        void writeNumber(const std::string&, const std::string&, std::uint32_t) override {}
        int reads = 0;
    } registry;
    struct Runner final : ProcessRunner {
        int RunAndWait(const std::string&) override { return 0; }
    } runner;
    PortDialogRig rig;
    PortDriverInstaller installer(registry, runner, rig.ui, "C:\\Clinora");
    rig.selection.setPortDriverInstaller(&installer);
    rig.selection.OSName = "WinXP";
    rig.confirm("378");
    rig.dialog.show();
    rig.confirm("378");
    rig.dialog.show();
    rig.confirm("278");
    EXPECT_EQ(registry.reads, 1);
}

TEST(PortDialogTest, ConsumerWindowsChangesOnlyTheSettings)
{
    PortDialogRig rig;
    rig.selection.OSName = "Win98";
    rig.confirm("378");
    EXPECT_EQ(rig.eval.settings.Interface, Settings::kParallelPort);
    EXPECT_TRUE(rig.port.enabledAt.empty());
    EXPECT_TRUE(rig.port.writes.empty());
}

TEST(PortDialogTest, RefusedAccessIsReported)
{
    PortDialogRig rig;
    rig.port.enableSucceeds = false;
    rig.confirm("378");
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].title, "Error");
    EXPECT_EQ(rig.ui.messages[0].text.rfind("The required I/O drivers could not be installed.", 0), 0u);
    EXPECT_FALSE(rig.eval.port.PortOpened);
    EXPECT_TRUE(rig.port.writes.empty());
}

TEST(PortDialogTest, FFFFIsRefusedWithoutAPortCallAndWhy)
{
    PortDialogRig rig;
    rig.confirm("ffff");
    EXPECT_EQ(rig.eval.settings.PortAddress, -1);
    EXPECT_EQ(rig.txtUser->text(), "FFFF");
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].title, "Error");
    EXPECT_EQ(rig.ui.messages[0].text, "The required I/O drivers could not be installed.\nNo parallel port can sit at "
                                       "FFFFh: its registers would lie past FFFFh.");
    EXPECT_FALSE(rig.eval.port.PortOpened);
    EXPECT_TRUE(rig.port.enabledAt.empty());
    EXPECT_TRUE(rig.port.writes.empty());
    EXPECT_TRUE(rig.port.reads.empty());
}

// The enabling may wait for another program to give the port up: the pointer says so meanwhile.
TEST(PortDialogTest, ThePointerIsBusyWhileThePortIsOpened)
{
    PortDialogRig rig;
    rig.confirm("378");
    EXPECT_EQ(rig.ui.busyChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(rig.eval.port.PortOpened);
}

// "Interface" > "Parallel": OK opens the port or says why not, once; only a cancel with an
// address set and the port not open opens it from the menu.
TEST(PortDialogTest, TheMenuNeverRepeatsWhatOkDid)
{
    struct Case {
        bool ok;
        bool enableSucceeds;
        std::size_t enablings;
        std::size_t messages;
    };
    for (const Case c :
         {Case{true, false, 1, 1}, Case{true, true, 1, 0}, Case{false, false, 1, 1}, Case{false, true, 1, 0}}) {
        PortDialogRig rig;
        rig.eval.settings.PortAddress = 0x378;
        rig.port.enableSucceeds = c.enableSucceeds;
        rig.selection.runModal = [&c](QDialog& d) {
            auto& window = static_cast<frmPort&>(d);
            window.Form_Activate();
            if (c.ok)
                window.cmdOK_Click();
            else
                window.cmdCancel_Click();
        };
        rig.selection.mnuPort_Click();
        EXPECT_EQ(rig.port.enabledAt.size(), c.enablings) << c.ok << c.enableSucceeds;
        EXPECT_EQ(rig.ui.messages.size(), c.messages) << c.ok << c.enableSucceeds;
        EXPECT_EQ(rig.eval.settings.Interface, Settings::kParallelPort);
    }
}
