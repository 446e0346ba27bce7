// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>

#include <vector>

#include "app/frm_main.h"
#include "support/sim_rig.h"
#include "windows/frm_cal_reg.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

struct CalRig : SimRig {
    CalRig() { main.Form_Load(); }

    QLineEdit* box(const char* name) const
    {
        auto* b = cal.findChild<QLineEdit*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    QString text(const char* name) const { return box(name)->text(); }
    QPushButton* button(const char* name) const
    {
        auto* b = cal.findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    std::int16_t reg(std::uint8_t address) const { return static_cast<std::int16_t>(chip.peekRegister(address)); }
    // Inclination shown by the main window after a fresh sample.
    double mainWindowReading(int row)
    {
        clock.advance(0.01);
        main.cmdReadData_Click();
        auto* out = main.findChild<QLineEdit*>(QStringLiteral("txtReadReg_%1").arg(row));
        return QLocale().toDouble(out->text());
    }
    // The data words of the write frames the chip received since the log was cleared.
    std::vector<std::uint16_t> writes() const
    {
        std::vector<std::uint16_t> w;
        for (const auto& f : chip.frameLog())
            if (f.mosi & 0x8000)
                w.push_back(f.mosi);
        return w;
    }

    frmMain main{eval};
    bool placed = (main.move(120, 80), true); // before the calibration window takes its position
    FrmCalReg cal{eval, &main};
};

struct LimitCase {
    const char* box;
    const char* typed;
    const char* shown;
};

class CalLimitTest : public ::testing::TestWithParam<LimitCase> {};

} // namespace

TEST_P(CalLimitTest, BoxHoldsItsTextWithinTheRowLimits)
{
    CalRig rig;
    const LimitCase c = GetParam();
    rig.box(c.box)->setText(QStringLiteral("7"));
    rig.box(c.box)->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(rig.text(c.box), QString::fromLatin1(c.shown)) << c.box << " typed " << c.typed;
}

INSTANTIATE_TEST_SUITE_P(
    FrmCalReg, CalLimitTest,
    ::testing::Values(LimitCase{"txtXaccelNull", "-2049", "-2048"}, LimitCase{"txtXaccelNull", "2048", "2047"},
                      LimitCase{"txtXaccelNull", "-2048", "-2048"}, LimitCase{"txtYaccelNull", "2047", "2047"},
                      LimitCase{"txtYaccelNull", "99999", "2047"}, LimitCase{"txtXaccelScale", "3000", "2048"},
                      LimitCase{"txtYaccelScale", "2048", "2048"}, LimitCase{"txtXaccelScale", "-1", "0"},
                      LimitCase{"txtXincScale", "3000", "3000"}, LimitCase{"txtXincScale", "5000", "4095"},
                      LimitCase{"txtXincScale", "-5", "0"}, LimitCase{"txtYincScale", "-5", "-0"},
                      LimitCase{"txtYincScale", "-0", "-0"}, LimitCase{"txtYincScale", "4096", "4095"},
                      LimitCase{"txtXincNull", "-257", "-256"}, LimitCase{"txtYincNull", "256", "255"},
                      LimitCase{"txtXincNull", "-256", "-256"}, LimitCase{"txtXincNull", "12.5", "12.5"},
                      LimitCase{"txtXaccelNull", "", "0"}, LimitCase{"txtXaccelNull", "-", "0"},
                      LimitCase{"txtYincNull", "abc", "0"}, LimitCase{"txtXincScale", "12x", "0"},
                      LimitCase{"txtXaccelScale", "1e3", "1e3"}, LimitCase{"txtXaccelScale", "3e3", "2048"},
                      LimitCase{"txtYaccelNull", "\xC2\xBD", "0"},
                      // Digits past what a double holds are as large (or as small) as numbers get.
                      LimitCase{"txtXaccelNull", "1e400", "2047"}, LimitCase{"txtXaccelNull", "-1e400", "-2048"},
                      LimitCase{"txtXincScale", "1e400", "4095"}, LimitCase{"txtXincNull", "-1e400", "-256"},
                      LimitCase{"txtXaccelNull", "1e-400", "1e-400"},
                      // Not numbers, however a programming language might read them.
                      LimitCase{"txtXaccelNull", "inf", "0"}, LimitCase{"txtXaccelNull", "nan", "0"},
                      LimitCase{"txtXaccelNull", "0x1p3", "0"}));

TEST(FrmCalRegTest, ReadShowsTheChipsValuesWithinTheLimits)
{
    CalRig rig;
    rig.chip.pokeRegister(sim::addr::XaccelNull, 0x0FFB); // -5 in 12 bits
    rig.chip.pokeRegister(sim::addr::YaccelNull, 0x07FF); // 2047
    rig.chip.pokeRegister(sim::addr::XaccelScale, 3000); // beyond the box's 2048
    rig.chip.pokeRegister(sim::addr::YaccelScale, 1500);
    rig.chip.pokeRegister(sim::addr::XinclNull, 0x01F0); // -16 in 9 bits
    rig.chip.pokeRegister(sim::addr::YinclNull, 0x0007);
    rig.chip.pokeRegister(sim::addr::XinclScale, 4000);
    rig.chip.pokeRegister(sim::addr::YinclScale, 0);

    rig.cal.show(); // each showing reads the registers

    const std::pair<const char*, const char*> expected[] = {
        {"txtXaccelNull", "-5"}, {"txtYaccelNull", "2047"}, {"txtXaccelScale", "2048"}, {"txtYaccelScale", "1500"},
        {"txtXincNull", "-16"},  {"txtYincNull", "7"},      {"txtXincScale", "4000"},   {"txtYincScale", "0"},
    };
    for (const auto& [name, shown] : expected)
        EXPECT_EQ(rig.text(name), QString::fromLatin1(shown)) << name;
    EXPECT_EQ(rig.cal.pos(), rig.main.pos());
    rig.cal.hide();
}

TEST(FrmCalRegTest, WriteSendsTheRoundedValuesInRowOrderAndShowsTheReadBack)
{
    CalRig rig;
    rig.chip.pokeRegister(sim::addr::XaccelScale, 3000);
    rig.cal.cmdReadCal_Click();
    rig.box("txtXaccelNull")->setText(QStringLiteral("12.5"));
    rig.box("txtYaccelNull")->setText(QStringLiteral("13.5"));
    rig.box("txtYaccelScale")->setText(QStringLiteral("1000"));
    rig.box("txtXincNull")->setText(QStringLiteral("-20"));
    rig.box("txtYincNull")->setText(QStringLiteral("-2.5"));
    rig.box("txtXincScale")->setText(QStringLiteral("4095"));
    rig.box("txtYincScale")->setText(QStringLiteral("-5"));
    ASSERT_EQ(rig.text("txtYincScale"), "-0");
    rig.chip.clearFrameLog();
    rig.ui.busyChanges.clear();

    rig.button("cmdWrite")->click();

    // High byte, then low byte, of each register in table order.
    const std::vector<std::uint16_t> expected{0x9100, 0x900C, 0x9300, 0x920E, 0x9508, 0x9400, 0x9703, 0x96E8,
                                              0x99FF, 0x98EC, 0x9BFF, 0x9AFE, 0x9D0F, 0x9CFF, 0x9F00, 0x9E00};
    EXPECT_EQ(rig.writes(), expected);
    EXPECT_EQ(rig.reg(sim::addr::XaccelNull), 12);
    EXPECT_EQ(rig.reg(sim::addr::YaccelNull), 14);
    EXPECT_EQ(rig.reg(sim::addr::XaccelScale), 2048);
    EXPECT_EQ(rig.reg(sim::addr::YinclNull), 0x1FE);
    EXPECT_EQ(rig.reg(sim::addr::YinclScale), 0);

    EXPECT_EQ(rig.text("txtXaccelNull"), "12");
    EXPECT_EQ(rig.text("txtYaccelNull"), "14");
    EXPECT_EQ(rig.text("txtXincNull"), "-20");
    EXPECT_EQ(rig.text("txtYincNull"), "-2");
    EXPECT_EQ(rig.text("txtYincScale"), "0");
    EXPECT_EQ(rig.ui.busyChanges, (std::vector<bool>{true, false}));
}

TEST(FrmCalRegTest, WriteWaitsBeforeReadingBack)
{
    CalRig rig;
    rig.loop.clock = &rig.clock;
    rig.loop.secondsPerPass = 1e-5; // one pass per 10 us
    rig.chip.clearFrameLog();
    rig.cal.cmdWrite_Click();
    const auto& log = rig.chip.frameLog();
    std::size_t lastWrite = 0;
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].mosi & 0x8000)
            lastWrite = i;
    ASSERT_LT(lastWrite + 1, log.size());
    EXPECT_GE(log[lastWrite + 1].time - log[lastWrite].time, 0.030);
    EXPECT_LT(log[lastWrite + 1].time - log[lastWrite].time, 0.050);
}

struct CommandCase {
    void (FrmCalReg::*handler)();
    std::uint16_t lowFrame;
};

class CalCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CalCommandTest, SendsOneCommandWriteAndShowsTheRegisters250MsLater)
{
    CalRig rig;
    rig.loop.clock = &rig.clock;
    rig.loop.secondsPerPass = 1e-5;
    rig.chip.clearFrameLog();
    (rig.cal.*GetParam().handler)();

    const auto& log = rig.chip.frameLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].mosi, 0xBF00);
    EXPECT_EQ(log[1].mosi, GetParam().lowFrame);
    EXPECT_EQ(rig.writes().size(), 2u);
    const double pause = log[2].time - log[1].time;
    EXPECT_GE(pause, 0.250);
    EXPECT_LT(pause, 0.270);
    EXPECT_EQ(log[2].mosi, 0x1000) << "then the calibration rows are read, Xaccel_Null first";
}

INSTANTIATE_TEST_SUITE_P(FrmCalReg, CalCommandTest,
                         ::testing::Values(CommandCase{&FrmCalReg::CmdNull_Click, 0xBE01},
                                           CommandCase{&FrmCalReg::CmdRst_Click, 0xBE02}));

TEST(FrmCalRegTest, AutoNullMakesTheInclinationsReadNearZeroInTheMainWindow)
{
    CalRig rig;
    rig.chip.holdTilt(sim::Axis::X, 6.0);
    rig.chip.holdTilt(sim::Axis::Y, -3.5);
    rig.clock.advance(0.01);
    ASSERT_NEAR(rig.mainWindowReading(6), 6.0, 0.15);
    ASSERT_NEAR(rig.mainWindowReading(7), -3.5, 0.15);

    rig.button("CmdNull")->click();

    EXPECT_EQ(rig.text("txtXincNull"), "-60");
    EXPECT_EQ(rig.text("txtYincNull"), "35");
    EXPECT_NEAR(rig.text("txtXaccelNull").toDouble(), -std::sin(6.0 * 3.14159265358979 / 180) / 0.000462, 1.0);
    EXPECT_NEAR(rig.mainWindowReading(6), 0.0, 0.15);
    EXPECT_NEAR(rig.mainWindowReading(7), 0.0, 0.15);
    EXPECT_NEAR(rig.mainWindowReading(2), 0.0, 0.002);
}

TEST(FrmCalRegTest, WritingAScaleChangesTheReadings)
{
    CalRig rig;
    rig.chip.holdTilt(sim::Axis::X, 10.0);
    rig.clock.advance(0.01);
    ASSERT_NEAR(rig.mainWindowReading(6), 10.0, 0.15);
    rig.cal.cmdReadCal_Click();

    rig.box("txtXincScale")->setText(QStringLiteral("1024")); // half of unity gain
    rig.cal.cmdWrite_Click();

    EXPECT_EQ(rig.text("txtXincScale"), "1024");
    EXPECT_NEAR(rig.mainWindowReading(6), 5.0, 0.15);
}

TEST(FrmCalRegTest, FactoryResetRestoresTheFactoryCalibration)
{
    CalRig rig;
    rig.chip.pokeRegister(sim::addr::XaccelNull, 40);
    rig.chip.pokeRegister(sim::addr::YinclNull, 0x1F0);
    rig.chip.pokeRegister(sim::addr::XinclScale, 100);
    rig.cal.cmdReadCal_Click();
    ASSERT_EQ(rig.text("txtXaccelNull"), "40");

    rig.button("CmdRst")->click();

    for (const char* name : {"txtXaccelNull", "txtYaccelNull", "txtXincNull", "txtYincNull"})
        EXPECT_EQ(rig.text(name), "0") << name;
    for (const char* name : {"txtXaccelScale", "txtYaccelScale", "txtXincScale", "txtYincScale"})
        EXPECT_EQ(rig.text(name), "2048") << name;
}

TEST(FrmCalRegTest, NothingIsWrittenUntilWrite)
{
    CalRig rig;
    rig.chip.clearFrameLog();
    rig.box("txtXaccelNull")->setText(QStringLiteral("100"));
    rig.box("txtXincScale")->setText(QStringLiteral("9000"));
    EXPECT_TRUE(rig.chip.frameLog().empty());
}

TEST(FrmCalRegTest, OpenKeepsOneWindowThatCloseOnlyHides)
{
    CalRig rig;
    std::vector<FrmCalReg*> opened;
    std::vector<QString> shown;
    const auto closeWhenShown = [&] {
        QTimer::singleShot(0, &rig.main, [&] {
            auto* w = rig.main.findChild<FrmCalReg*>(QString(), Qt::FindDirectChildrenOnly);
            opened.push_back(w);
            if (w == nullptr)
                return;
            shown.push_back(w->findChild<QLineEdit*>(QStringLiteral("txtXaccelNull"))->text());
            EXPECT_TRUE(w->isModal());
            EXPECT_EQ(w->pos(), rig.main.pos());
            w->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
        });
    };
    rig.cal.setParent(nullptr); // the rig's own window is not the one the menu keeps

    rig.chip.pokeRegister(sim::addr::XaccelNull, 11);
    closeWhenShown();
    FrmCalReg::open(rig.eval, &rig.main);
    rig.chip.pokeRegister(sim::addr::XaccelNull, 22);
    closeWhenShown();
    FrmCalReg::open(rig.eval, &rig.main);

    ASSERT_EQ(opened.size(), 2u);
    ASSERT_NE(opened[0], nullptr);
    EXPECT_EQ(opened[0], opened[1]) << "the window stays loaded";
    EXPECT_FALSE(opened[0]->isVisible());
    EXPECT_EQ(shown, (std::vector<QString>{"11", "22"})) << "each opening reads the registers";
}
