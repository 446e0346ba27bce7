// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QTest>

#include "app/frm_main.h"
#include "chip/timing.h"
#include "numbers/conversions.h"
#include "support/register_writes.h"
#include "support/sim_rig.h"
#include "support/widgets.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

// Moves the scroll bars of the settings panels and checks what reaches the simulated chip and what
// the text boxes show. A change of a bar's value is the starting point: the sample period,
// averaging and DAC panels write a register, the sleep panel writes none, and each fills a value
// box and a box with the converted value. PanelsRig gives access to the window, its controls and
// the chip's registers. ShownPanelsRig adds a visible, active window for the tests that use keys
// and mouse. Frame counts and frame logs show whether a step wrote to the chip.
struct PanelsRig : SimRig {
    template <class T = QLineEdit>
    T* find(const char* name) const
    {
        return findControl<T>(window, name);
    }
    QString text(const char* name) const { return find(name)->text(); }
    QScrollBar* bar(const char* name) const { return find<QScrollBar>(name); }
    std::uint16_t reg(std::uint8_t address) const { return chip.peekRegister(address); }

    frmMain window{eval};
};

struct BarCase {
    const char* bar;
    int value;
    std::uint8_t address; // register written, or 0 for the sleep panel, which writes none
    const char* valueBox;
    const char* convertedBox;
    // Compared as text, so the number of decimals counts as well as the value.
    const char* converted;
};

class PanelBarTest : public ::testing::TestWithParam<BarCase> {};

} // namespace

TEST_P(PanelBarTest, MovingTheBarWritesTheRegisterAndFillsBothBoxes)
{
    const BarCase& c = GetParam();
    PanelsRig rig;
    rig.bar(c.bar)->setValue(c.value);
    if (c.address != 0) {
        // The mask keeps the low 12 bits, enough for the largest value used here, 4095.
        EXPECT_EQ(rig.reg(c.address) & 0xFFF, c.value);
    }
    EXPECT_EQ(rig.text(c.valueBox), QString::number(c.value));
    EXPECT_EQ(rig.text(c.convertedBox), QString::fromLatin1(c.converted));
}

// The sample period cases sit on both sides of a change of unit: 127 means 128 steps of about
// 0.122 ms, or 15.625 ms, while 128 starts again with one step of 3.784 ms and 255 has 128 of
// those. Averaging shows a power of two (3 gives 8), sleep counts half seconds (3 gives 1.5), and
// the DAC spreads 2.5 V over 4095 steps, so 2048 gives 1.2503.
INSTANTIATE_TEST_SUITE_P(
    Panels, PanelBarTest,
    ::testing::Values(BarCase{"hscSmplPrd", 4, sim::addr::SmplPrd, "txtSmplPrd", "txtSmplPrdmsec", "0.610"},
                      BarCase{"hscSmplPrd", 127, sim::addr::SmplPrd, "txtSmplPrd", "txtSmplPrdmsec", "15.625"},
                      BarCase{"hscSmplPrd", 128, sim::addr::SmplPrd, "txtSmplPrd", "txtSmplPrdmsec", "3.784"},
                      BarCase{"hscSmplPrd", 255, sim::addr::SmplPrd, "txtSmplPrd", "txtSmplPrdmsec", "484.352"},
                      BarCase{"hscAvgCnt", 8, sim::addr::AvgCnt, "txtAvgCnt", "txtAvgCntLoops", "256"},
                      BarCase{"hscAvgCnt", 3, sim::addr::AvgCnt, "txtAvgCnt", "txtAvgCntLoops", "8"},
                      BarCase{"hscSleep", 3, 0, "txtSlpCnt", "txtSlpCntSec", "1.5"},
                      BarCase{"hscAuxDAC", 1, sim::addr::AuxDac, "txtAuxDac", "txtAuxDacV", "0.0006"},
                      BarCase{"hscAuxDAC", 2048, sim::addr::AuxDac, "txtAuxDac", "txtAuxDacV", "1.2503"},
                      BarCase{"hscAuxDAC", 4095, sim::addr::AuxDac, "txtAuxDac", "txtAuxDacV", "2.5000"}));

TEST(SettingsPanelsTest, AveragingAtZeroShowsOneLoopAfterAChange)
{
    PanelsRig rig;
    // Moving away from zero first makes the return to zero a real change; a bar that already
    // stands at 0 sends no signal when set to 0.
    rig.bar("hscAvgCnt")->setValue(5);
    rig.bar("hscAvgCnt")->setValue(0);
    EXPECT_EQ(rig.reg(sim::addr::AvgCnt), 0);
    EXPECT_EQ(rig.text("txtAvgCntLoops"), "1");
    // Busy goes on and off once for each of the two changes, so it is not left on after a write.
    EXPECT_EQ(rig.ui.busyChanges, (std::vector<bool>{true, false, true, false}));
}

TEST(SettingsPanelsTest, TypingIntoAnyBoxIsReplacedByTheScrollBarsValue)
{
    PanelsRig rig;
    // The boxes are empty until their bar has moved, so each bar gets a value first. Otherwise
    // there would be no text to restore.
    rig.bar("hscSmplPrd")->setValue(10);
    rig.bar("hscAvgCnt")->setValue(2);
    rig.bar("hscSleep")->setValue(4);
    rig.bar("hscAuxDAC")->setValue(100);
    const char* boxes[] = {"txtSmplPrd", "txtSmplPrdmsec", "txtAvgCnt", "txtAvgCntLoops",
                           "txtSlpCnt",  "txtSlpCntSec",   "txtAuxDac", "txtAuxDacV"};
    for (const char* name : boxes) {
        const QString before = rig.text(name);
        ASSERT_FALSE(before.isEmpty()) << name;
        rig.find(name)->setText(QStringLiteral("999"));
        EXPECT_EQ(rig.text(name), before) << name;
    }
    EXPECT_EQ(rig.reg(sim::addr::AuxDac), 100) << "typing writes nothing";
}

TEST(SettingsPanelsTest, DacChangeIsLatchedByCommand4AndReadsBackOnTheAuxAdc)
{
    PanelsRig rig;
    rig.bar("hscAuxDAC")->setValue(2048);
    // This is the code the DAC puts out, not the register content: it follows a new value only
    // after the latch command.
    EXPECT_EQ(rig.chip.dacOutputCode(), 2048);
    rig.eval.regs.ReadReg(Aux_ADC);
    // Code 2048 corresponds to 1.2503 V, and the tolerance of 0.002 V covers the ADC's rounding.
    EXPECT_NEAR(rig.eval.regs.RegValue, 1.25, 0.002);
}

TEST(SettingsPanelsTest, SettingTheSameValueWritesNothing)
{
    PanelsRig rig;
    // Gives one bar a value other than its starting one, so that the repeat is tested on a changed
    // bar as well as on untouched ones.
    rig.bar("hscSmplPrd")->setValue(9);
    const auto frames = rig.chip.frameCount();
    for (const char* name : {"hscSmplPrd", "hscAvgCnt", "hscAuxDAC"})
        rig.bar(name)->setValue(rig.bar(name)->value());
    EXPECT_EQ(rig.chip.frameCount(), frames);
}

TEST(SettingsPanelsTest, SamplePeriodChangeIsWrittenPausedAndReadBack)
{
    PanelsRig rig;
    // Clears both records so that the counts below belong to this one change.
    rig.chip.clearFrameLog();
    rig.loop.total = 0;
    rig.bar("hscSmplPrd")->setValue(20);
    // One write (two frames), then reads of Smpl_Prd and Avg_Cnt (two frames each).
    const auto& log = rig.chip.frameLog();
    ASSERT_EQ(log.size(), 6u);
    // The register is written a byte at a time, the high byte at the next address first and then
    // the low one. Bit 15 marks a write, so 20 goes out as a 0 followed by a 20.
    EXPECT_EQ(log[0].mosi, 0x8000 | (sim::addr::SmplPrd + 1) << 8);
    EXPECT_EQ(log[1].mosi, 0x8000 | sim::addr::SmplPrd << 8 | 20);
    EXPECT_EQ(log[2].mosi, sim::addr::SmplPrd << 8);
    EXPECT_EQ(log[4].mosi, sim::addr::AvgCnt << 8);
    EXPECT_GE(rig.loop.total, 1000 + 10 + 2 * 20) << "10 ms after the write, and the access pauses";
    // Value 20 means 21 steps of about 0.122 ms, or roughly 2.56 ms; the division turns
    // milliseconds into seconds.
    EXPECT_NEAR(rig.chip.samplePeriodSeconds(), SmplPrdToMsec(20) / 1000.0, 1e-9);
}

TEST(SettingsPanelsTest, WithoutAnInterfaceOnlyTheAveragingPanelMoves)
{
    PanelsRig rig;
    rig.eval.settings.Interface = Settings::kNoInterface;
    const auto frames = rig.chip.frameCount();
    rig.bar("hscSmplPrd")->setValue(50);
    rig.bar("hscAuxDAC")->setValue(50);
    EXPECT_EQ(rig.chip.frameCount(), frames);
    // The boxes stay empty too, so the window does not show a setting that the chip did not get.
    EXPECT_EQ(rig.text("txtSmplPrd"), "");
    EXPECT_EQ(rig.text("txtAuxDac"), "");
    // The averaging panel fills its boxes even without a chip: 2 to the power of 6 is 64.
    rig.bar("hscAvgCnt")->setValue(6);
    EXPECT_EQ(rig.text("txtAvgCnt"), "6");
    EXPECT_EQ(rig.text("txtAvgCntLoops"), "64");
}

TEST(SettingsPanelsTest, ConvertedValuesUseTheLocalesDecimalSeparator)
{
    // Set before the window is built, so that it is created under the German locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    PanelsRig rig;
    rig.bar("hscSmplPrd")->setValue(4);
    rig.bar("hscSleep")->setValue(3);
    rig.bar("hscAuxDAC")->setValue(4095);
    const QString period = rig.text("txtSmplPrdmsec");
    const QString sleep = rig.text("txtSlpCntSec");
    const QString volts = rig.text("txtAuxDacV");
    // The texts have been copied by now, so the default can go back before the checks and does not
    // reach later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(period, "0,610");
    EXPECT_EQ(sleep, "1,5");
    EXPECT_EQ(volts, "2,5000");
}

// ---- Keyboard ------------------------------------------------------------------------------------

namespace {

struct KeyCase {
    Qt::Key key;
    int expected; // from 2048 on the DAC bar (step 1, page 64)
};

class PanelBarKeyTest : public ::testing::TestWithParam<KeyCase> {};

// The main window shown and active, as a user at the keyboard has it.
struct ShownPanelsRig : PanelsRig {
    // Qt gives keyboard focus within the active window, so showing it is not enough for the focus
    // checks.
    ShownPanelsRig()
    {
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // Runs before the members of PanelsRig are destroyed, so the window is hidden while it and the
    // chip still exist.
    ~ShownPanelsRig() { window.hide(); }
};

} // namespace

TEST(PanelBarKeyboardTest, EveryBarTakesFocusByTabAndByClick)
{
    ShownPanelsRig rig;
    QStringList reached;
    // Sixty presses bound the search in case a bar cannot be reached by Tab; the loop ends early
    // once four different bars have had the focus.
    for (int presses = 0; presses < 60 && reached.size() < 4; ++presses) {
        // Each key goes to the widget that has the focus, as from a real keyboard, or to the
        // window while nothing has it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &rig.window, Qt::Key_Tab);
        const QWidget* focus = QApplication::focusWidget();
        if (focus && focus->objectName().startsWith("hsc") && !reached.contains(focus->objectName()))
            reached << focus->objectName();
    }
    // Sorted because the test asks whether the bars are reached, not in which order.
    reached.sort();
    EXPECT_EQ(reached, (QStringList{"hscAuxDAC", "hscAvgCnt", "hscSleep", "hscSmplPrd"}));

    for (const char* name : {"hscSmplPrd", "hscAvgCnt", "hscSleep", "hscAuxDAC"}) {
        QScrollBar* bar = rig.bar(name);
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->rect().center());
        EXPECT_TRUE(bar->hasFocus()) << name;
    }
}

TEST_P(PanelBarKeyTest, EachKeyMovesTheValueTheWayItPointsAndWritesOnce)
{
    const KeyCase c = GetParam();
    ShownPanelsRig rig;
    QScrollBar* dac = rig.bar("hscAuxDAC");
    // A middle position leaves room in both directions. The write it causes is removed from the
    // log on the next line.
    dac->setValue(2048);
    rig.chip.clearFrameLog();
    dac->setFocus();
    QTest::keyClick(dac, c.key);
    EXPECT_EQ(dac->value(), c.expected);
    EXPECT_EQ(rig.text("txtAuxDac"), QString::number(c.expected));
    // A list with exactly one entry: the key press must lead to a single write, with no
    // intermediate values.
    EXPECT_EQ(registerWrites(rig.chip, sim::addr::AuxDac), std::vector<std::uint16_t>{std::uint16_t(c.expected)});
}

// A step is 1 and a page 64, so Page Up gives 2048 + 64 = 2112 and Page Down 2048 - 64 = 1984.
// Home and End go to the ends of the 12-bit range.
INSTANTIATE_TEST_SUITE_P(Panels, PanelBarKeyTest,
                         ::testing::Values(KeyCase{Qt::Key_Right, 2049}, KeyCase{Qt::Key_Up, 2049},
                                           KeyCase{Qt::Key_PageUp, 2112}, KeyCase{Qt::Key_Left, 2047},
                                           KeyCase{Qt::Key_Down, 2047}, KeyCase{Qt::Key_PageDown, 1984},
                                           KeyCase{Qt::Key_Home, 0}, KeyCase{Qt::Key_End, 4095}));

TEST(PanelBarKeyboardTest, TheSleepBarMovesByKeyAndWritesNothing)
{
    ShownPanelsRig rig;
    QScrollBar* sleep = rig.bar("hscSleep");
    sleep->setFocus();
    const auto frames = rig.chip.frameCount();
    QTest::keyClick(sleep, Qt::Key_Right);
    QTest::keyClick(sleep, Qt::Key_Right);
    EXPECT_EQ(sleep->value(), 2);
    EXPECT_EQ(rig.text("txtSlpCnt"), "2");
    // The bar and its box have moved, yet not one frame has gone to the chip.
    EXPECT_EQ(rig.chip.frameCount(), frames);
}
