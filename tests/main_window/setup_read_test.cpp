// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "app/frm_main.h"
#include "support/sim_rig.h"
#include "support/widgets.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

struct SetupRig : SimRig {
    template <class T = QLineEdit>
    T* find(const char* name) const
    {
        return findControl<T>(window, name);
    }
    QString text(const char* name) const { return find(name)->text(); }
    QString caption(const char* name) const { return find<QPushButton>(name)->text(); }
    int barValue(const char* name) const { return find<QScrollBar>(name)->value(); }
    std::uint16_t reg(std::uint8_t address) const { return chip.peekRegister(address); }
    void write(std::uint8_t address, std::uint16_t value) { chip.pokeRegister(address, value); }

    // Frames the chip has seen: a setup read is many of them.
    std::uint64_t frames() const { return chip.frameCount(); }
    void activate(QWidget* w)
    {
        QEvent e(QEvent::WindowActivate);
        QApplication::sendEvent(w, &e);
    }
    void deactivate(QWidget* w)
    {
        QEvent e(QEvent::WindowDeactivate);
        QApplication::sendEvent(w, &e);
    }

    frmMain window{eval};
};

} // namespace

TEST(SetupReadTest, LoadsTheChipsSettingsIntoThePanels)
{
    SetupRig rig;
    rig.write(sim::addr::AuxDac, 1000);
    rig.write(sim::addr::SmplPrd, 20);
    rig.write(sim::addr::AvgCnt, 3);
    rig.find<QProgressBar>("ProgressBar1")->setValue(100);
    rig.window.Form_Activate();

    EXPECT_EQ(rig.barValue("hscAuxDAC"), 1000);
    EXPECT_EQ(rig.text("txtAuxDac"), "1000");
    EXPECT_EQ(rig.text("txtAuxDacV"), "0.6105");
    EXPECT_EQ(rig.barValue("hscSmplPrd"), 20);
    EXPECT_EQ(rig.text("txtSmplPrd"), "20");
    EXPECT_EQ(rig.barValue("hscAvgCnt"), 3);
    EXPECT_EQ(rig.text("txtAvgCntLoops"), "8");
    EXPECT_EQ(rig.text("txtSlpCnt"), "0");
    EXPECT_EQ(rig.text("txtSlpCntSec"), "0.0");
    EXPECT_EQ(rig.caption("CmdSelfTest"), "Disabled");
    EXPECT_EQ(rig.chip.dacOutputCode(), 1000) << "the value read is written back with the latch";
    EXPECT_FALSE(rig.text("txtReadReg_1").isEmpty()) << "ends with an output read";
    EXPECT_NE(rig.find<QProgressBar>("ProgressBar1")->value(), 100);
    EXPECT_TRUE(rig.ui.messages.empty());
    EXPECT_TRUE(rig.window.findChild<QAction*>("mnuPort")->isChecked());
}

TEST(SetupReadTest, OutOfRangeRegistersAreHeldToTheScrollBarsAndWrittenBack)
{
    SetupRig rig;
    rig.find<QScrollBar>("hscSmplPrd")->setValue(30);
    rig.write(sim::addr::SmplPrd, 0);
    rig.write(sim::addr::AvgCnt, 12);
    rig.window.Form_Activate();
    EXPECT_EQ(rig.barValue("hscSmplPrd"), 1);
    EXPECT_EQ(rig.reg(sim::addr::SmplPrd), 1);
    EXPECT_EQ(rig.barValue("hscAvgCnt"), 8);
    EXPECT_EQ(rig.reg(sim::addr::AvgCnt), 8);
}

TEST(SetupReadTest, BoxesShowTheValuesAlsoWhereAScrollBarDidNotMove)
{
    SetupRig rig;
    rig.window.Form_Activate();
    EXPECT_EQ(rig.barValue("hscAuxDAC"), 0);
    EXPECT_EQ(rig.text("txtAuxDac"), "0");
    EXPECT_EQ(rig.text("txtAuxDacV"), "0.0000");
}

TEST(SetupReadTest, UnchangedValuesWriteNothing)
{
    SetupRig rig;
    rig.window.Form_Activate();
    rig.chip.clearFrameLog();
    rig.window.Form_Activate();
    for (const sim::FrameRecord& f : rig.chip.frameLog())
        EXPECT_EQ(f.mosi & 0x8000, 0) << "no write frame on a second setup read: " << std::hex << f.mosi;
}

TEST(SetupReadTest, LowSupplyIsReportedAndTheReadGoesOn)
{
    SetupRig rig;
    rig.chip.setSupplyVolts(1.8);
    rig.write(sim::addr::SmplPrd, 40);
    rig.window.Form_Activate();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "Power Supply Voltage < 2V");
    EXPECT_EQ(rig.ui.messages[0].title, "Clinora Evaluation");
    EXPECT_EQ(rig.barValue("hscSmplPrd"), 40);
}

struct MscCase {
    std::uint16_t msc;
    const char* caption;
    std::int16_t dio0;
    std::int16_t dio1;
};

class SetupReadMscTest : public ::testing::TestWithParam<MscCase> {};

TEST_P(SetupReadMscTest, SelfTestCaptionAndDataReadyMarks)
{
    const MscCase& c = GetParam();
    SetupRig rig;
    rig.write(sim::addr::MscCtrl, c.msc);
    rig.window.Form_Activate();
    EXPECT_EQ(rig.eval.dio.MscCtrlWord, c.msc);
    EXPECT_EQ(rig.caption("CmdSelfTest"), c.caption);
    EXPECT_EQ(rig.eval.dio.DioUsage[0], c.dio0);
    EXPECT_EQ(rig.eval.dio.DioUsage[1], c.dio1);
}

INSTANTIATE_TEST_SUITE_P(Setup, SetupReadMscTest,
                         ::testing::Values(MscCase{0x0005, "Disabled", 0, 3}, MscCase{0x0004, "Disabled", 3, 0},
                                           MscCase{0x0001, "Disabled", 0, 0}, MscCase{0x0105, "Enabled", 0, 3},
                                           MscCase{0x0100, "Enabled", 0, 0}));

TEST(SetupReadTest, MarksAreRaisedNeverLowered)
{
    SetupRig rig;
    rig.eval.dio.DioUsage = {DioOwnership::kGpio, DioOwnership::kAlarm};
    rig.window.Form_Activate();
    EXPECT_EQ(rig.eval.dio.DioUsage[0], DioOwnership::kGpio);
    EXPECT_EQ(rig.eval.dio.DioUsage[1], DioOwnership::kAlarm);
}

TEST(SetupReadTest, ReadSetupButtonRunsTheSetupRead)
{
    SetupRig rig;
    rig.write(sim::addr::AvgCnt, 5);
    rig.find<QPushButton>("cmdNewPart")->click();
    EXPECT_EQ(rig.barValue("hscAvgCnt"), 5);
}

// ---- Activation -------------------------------------------------------------------------------

TEST(ActivationTest, FirstActivationAndReturnsFromOtherWindowsReadTheSetup)
{
    SetupRig rig;
    rig.write(sim::addr::AvgCnt, 2);
    rig.activate(&rig.window);
    EXPECT_EQ(rig.barValue("hscAvgCnt"), 2) << "the first activation after start-up";

    // Switching out to another application and back: no setup read.
    rig.write(sim::addr::AvgCnt, 4);
    auto frames = rig.frames();
    rig.deactivate(&rig.window);
    rig.activate(&rig.window);
    EXPECT_EQ(rig.frames(), frames);
    EXPECT_EQ(rig.barValue("hscAvgCnt"), 2);

    // Another window of the program was active in between: the setup read runs.
    QDialog other(&rig.window);
    rig.deactivate(&rig.window);
    rig.activate(&other);
    rig.deactivate(&other);
    rig.activate(&rig.window);
    EXPECT_EQ(rig.barValue("hscAvgCnt"), 4);

    // ... once per return.
    frames = rig.frames();
    rig.activate(&rig.window);
    EXPECT_EQ(rig.frames(), frames);
}

TEST(ActivationTest, AWindowActiveBeforeStartUpCountsOnlyOnce)
{
    // A card selection window at start-up is active before the main window is shown; the first
    // setup read answers it, and the activation that follows reads nothing more.
    SetupRig rig;
    QDialog selection(&rig.window);
    rig.activate(&selection);
    rig.window.show();
    QApplication::processEvents(); // the first setup read, from the window's first showing
    const auto frames = rig.frames();
    ASSERT_GT(frames, 0u);
    rig.activate(&rig.window);
    EXPECT_EQ(rig.frames(), frames);
    rig.window.hide();
}

TEST(ActivationTest, AMessageBoxIsNotAWindowToReturnFrom)
{
    SetupRig rig;
    rig.activate(&rig.window);
    QMessageBox box(&rig.window);
    rig.activate(&box);
    const auto frames = rig.frames();
    rig.activate(&rig.window);
    EXPECT_EQ(rig.frames(), frames);
}

TEST(ActivationTest, ClosingAModalWindowRereadsTheSetup)
{
    SetupRig rig;
    rig.window.show();
    QApplication::processEvents();
    rig.window.activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &rig.window);
    ASSERT_EQ(rig.barValue("hscAvgCnt"), 8) << "the first activation read the factory value";
    rig.write(sim::addr::AvgCnt, 6);
    const auto frames = rig.frames();
    rig.window.activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(rig.frames(), frames);

    QDialog dialog(&rig.window);
    QTimer::singleShot(0, &dialog, [&] {
        dialog.activateWindow();
        QApplication::processEvents();
        dialog.accept();
    });
    dialog.exec();
    QApplication::processEvents();
    rig.window.activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(rig.barValue("hscAvgCnt"), 6);
    rig.window.hide();
}

// ---- Self-test ---------------------------------------------------------------------------------

TEST(SelfTestTest, ButtonTogglesBit8KeepingTheLowBitsAndTheOutputsShift)
{
    SetupRig rig;
    rig.chip.holdTilt(sim::Axis::X, 0.0);
    rig.write(sim::addr::MscCtrl, 0x0105);
    rig.window.Form_Activate();
    ASSERT_EQ(rig.caption("CmdSelfTest"), "Enabled");
    rig.eval.regs.ReadReg(Xaccel_Out);
    const double shifted = rig.eval.regs.RegValue;

    rig.find<QPushButton>("CmdSelfTest")->click();
    EXPECT_EQ(rig.caption("CmdSelfTest"), "Disabled");
    EXPECT_EQ(rig.reg(sim::addr::MscCtrl), 0x0005);
    EXPECT_EQ(rig.eval.dio.MscCtrlWord, 0x0005);
    rig.eval.regs.ReadReg(Xaccel_Out);
    EXPECT_NEAR(shifted - rig.eval.regs.RegValue, sim::model::SelfTestXg, 0.002);

    rig.find<QPushButton>("CmdSelfTest")->click();
    EXPECT_EQ(rig.caption("CmdSelfTest"), "Enabled");
    EXPECT_EQ(rig.reg(sim::addr::MscCtrl), 0x0105);
    rig.eval.regs.ReadReg(Xaccel_Out);
    EXPECT_NEAR(rig.eval.regs.RegValue, shifted, 0.002);
}

// ---- Factory reset -------------------------------------------------------------------------------

TEST(FactoryResetTest, RestoresTheDefaultsAndShowsThem)
{
    SetupRig rig;
    const std::pair<std::uint8_t, std::uint16_t> changed[] = {
        {sim::addr::AuxDac, 3000}, {sim::addr::SmplPrd, 90}, {sim::addr::AvgCnt, 1},   {sim::addr::AlmCtrl, 0x0005},
        {sim::addr::AlmMag1, 77},  {sim::addr::AlmMag2, 88}, {sim::addr::GpioCtrl, 3}, {sim::addr::MscCtrl, 0x0104},
    };
    for (auto [a, v] : changed)
        rig.write(a, v);
    rig.window.Form_Activate();
    rig.find<QPushButton>("cmdResetFactory")->click();

    const std::pair<std::uint8_t, std::uint16_t> defaults[] = {
        {sim::addr::AuxDac, 0},  {sim::addr::SmplPrd, 4}, {sim::addr::AvgCnt, 8},   {sim::addr::AlmCtrl, 0},
        {sim::addr::AlmMag1, 0}, {sim::addr::AlmMag2, 0}, {sim::addr::GpioCtrl, 0}, {sim::addr::MscCtrl, 0},
    };
    for (auto [a, v] : defaults)
        EXPECT_EQ(rig.reg(a), v) << int(a);
    EXPECT_EQ(rig.chip.dacOutputCode(), 0);
    EXPECT_EQ(rig.barValue("hscSmplPrd"), 4);
    EXPECT_EQ(rig.text("txtSmplPrdmsec"), "0.610");
    EXPECT_EQ(rig.barValue("hscAvgCnt"), 8);
    EXPECT_EQ(rig.barValue("hscAuxDAC"), 0);
    EXPECT_EQ(rig.text("txtAuxDacV"), "0.0000");
    EXPECT_TRUE(rig.ui.messages.empty());
}

TEST(FactoryResetTest, PinsAndSelfTestFollowTheFactoryControlWordsAtOnce)
{
    SetupRig rig;
    // Self-test on, data-ready on DIO0, GPIO driving both pins, the alarm output on DIO1.
    rig.write(sim::addr::MscCtrl, 0x0104);
    rig.write(sim::addr::GpioCtrl, 3);
    rig.write(sim::addr::AlmCtrl, 0x0005);
    rig.window.Form_Activate();
    rig.eval.dio.ReadDioUsage(rig.eval.regs);
    ASSERT_EQ(rig.caption("CmdSelfTest"), "Enabled");
    ASSERT_EQ(rig.eval.dio.DioUsage[0], DioOwnership::kMsc);

    rig.find<QPushButton>("cmdResetFactory")->click();
    EXPECT_EQ(rig.caption("CmdSelfTest"), "Disabled");
    EXPECT_EQ(rig.eval.dio.MscCtrlWord, 0);
    EXPECT_EQ(rig.eval.dio.AlmCtrlWord, 0);
    EXPECT_EQ(rig.eval.dio.GpioCtrlWord, 0);
    EXPECT_EQ(rig.eval.dio.DioUsage, (std::array<std::int16_t, 2>{DioOwnership::kFree, DioOwnership::kFree}));

    // The next self-test click builds on the factory word: data-ready stays off.
    rig.find<QPushButton>("CmdSelfTest")->click();
    EXPECT_EQ(rig.caption("CmdSelfTest"), "Enabled");
    EXPECT_EQ(rig.reg(sim::addr::MscCtrl), 0x0100);
}

TEST(FactoryResetTest, RefusesWithoutAnInterface)
{
    SetupRig rig;
    rig.eval.settings.PortAddress = 0;
    rig.write(sim::addr::SmplPrd, 90);
    rig.find<QPushButton>("cmdResetFactory")->click();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "Please select an interface first");
    EXPECT_EQ(rig.reg(sim::addr::SmplPrd), 90);
}

struct ReadBackCase {
    std::uint16_t answer;
    int smplPrd;
    int avgCnt;
};

class FactoryResetReadBackTest : public ::testing::TestWithParam<ReadBackCase> {};

// A chip that answers every read with one word: the read-backs outside the ranges are replaced by
// fixed values, which the panels then write to the chip.
TEST_P(FactoryResetReadBackTest, OutOfRangeReadBacksGetTheFixedSubstitutes)
{
    const ReadBackCase& c = GetParam();
    SetupRig rig;
    ScriptedRoute route;
    route.answer = c.answer;
    rig.eval.regs.setAdapterRoute(&route);
    rig.eval.usb.UsbBuf.Present = true;
    rig.eval.settings.Interface = Settings::kUsbAdapter;
    rig.window.cmdResetFactory_Click();
    EXPECT_EQ(rig.barValue("hscSmplPrd"), c.smplPrd);
    EXPECT_EQ(rig.barValue("hscAvgCnt"), c.avgCnt);
    const auto written = [&](std::uint8_t address, int value) {
        for (std::size_t i = 0; i + 1 < route.frames.size(); i += 2)
            if (route.frames[i + 1] == (0x8000 | address << 8 | value))
                return true;
        return false;
    };
    EXPECT_TRUE(written(sim::addr::SmplPrd, c.smplPrd));
}

INSTANTIATE_TEST_SUITE_P(Reset, FactoryResetReadBackTest,
                         ::testing::Values(ReadBackCase{0, 111, 0}, ReadBackCase{12, 12, 7}));
