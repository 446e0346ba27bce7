// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include "app/frm_main.h"
#include "support/sim_rig.h"
#include "support/shown_readings.h"
#include "support/widgets.h"
#include "widgets/indicator.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

struct MainWindowRig : SimRig {
    MainWindowRig() { window.Form_Load(); }

    template <class T = QLabel>
    T* find(const char* name) const
    {
        return findControl<T>(window, name);
    }
    double shown(int row) const { return shownReading(window, row); }
    QColor colour(const char* name) const { return find(name)->palette().color(QPalette::Window); }

    frmMain window{eval};
};

} // namespace

TEST(ReadOutputTest, ShowsConsistentReadingsFromTheChip)
{
    MainWindowRig rig;
    rig.chip.holdTilt(sim::Axis::X, 30.0);
    rig.chip.holdTilt(sim::Axis::Y, -12.0);
    rig.clock.advance(0.01);
    rig.find<QPushButton>("cmdReadData")->click();

    expectTiltReadings(rig.window, 30.0, -12.0);
    EXPECT_EQ(rig.find<QLineEdit>("txtReadReg_2")->text().count(QLatin1Char('.')), 1);
    EXPECT_TRUE(rig.find<QLineEdit>("txtReadReg_2")->text().endsWith(QString::number(rig.shown(2), 'f', 3).right(3)));

    EXPECT_EQ(rig.find<QProgressBar>("ProgressBar3")->value(), 200); // +0.5 g
    EXPECT_EQ(rig.find<QProgressBar>("ProgressBar1")->value(), 240); // +30 degrees
    EXPECT_EQ(rig.find<QProgressBar>("ProgressBar2")->value(), 156); // -12 degrees

    EXPECT_EQ(rig.find("lblNewDataFlag")->text(), "New");
    EXPECT_EQ(rig.colour("lblNewDataFlag"), kGreen);
    EXPECT_EQ(rig.find("lblErrorAlarmFlag")->text(), "OK");
    EXPECT_EQ(rig.colour("lblErrorAlarmFlag"), kGreen);
    EXPECT_EQ(rig.find("lblAlarm1SetFlag")->text(), "OK");
    EXPECT_EQ(rig.colour("lblAlarm1SetFlag"), kGreen);
    EXPECT_GT(rig.ui.eventPumps, 0);
}

TEST(ReadOutputTest, ReadsTheNineRegistersInOrder)
{
    MainWindowRig rig;
    rig.chip.clearFrameLog();
    rig.window.cmdReadData_Click();
    std::vector<std::uint16_t> commands;
    for (const auto& f : rig.chip.frameLog())
        if (f.mosi != 0)
            commands.push_back(f.mosi);
    const std::vector<std::uint16_t> expected{0x0200, 0x0400, 0x0600, 0x0800, 0x0A00, 0x0C00, 0x0E00, 0x1000, 0x3C00};
    EXPECT_EQ(commands, expected);
}

TEST(ReadOutputTest, SecondReadWithoutANewSampleIsOld)
{
    MainWindowRig rig;
    rig.freezeTime(); // the test sets the time itself
    rig.window.cmdReadData_Click();
    rig.window.cmdReadData_Click();
    EXPECT_EQ(rig.find("lblNewDataFlag")->text(), "Old");
    EXPECT_EQ(rig.colour("lblNewDataFlag"), kRed);
    rig.clock.advance(0.01);
    rig.window.cmdReadData_Click();
    EXPECT_EQ(rig.find("lblNewDataFlag")->text(), "New");
}

TEST(ReadOutputTest, AlarmBitTurnsTheStatusFlagRed)
{
    MainWindowRig rig;
    rig.chip.setForcedStatus(sim::status::Alarm1);
    rig.window.cmdReadData_Click();
    EXPECT_EQ(rig.find("lblErrorAlarmFlag")->text(), "Alarm");
    EXPECT_EQ(rig.colour("lblErrorAlarmFlag"), kRed);
    EXPECT_EQ(rig.find("lblAlarm1SetFlag")->text(), "Alarm");
    EXPECT_EQ(rig.window.LastStatus(), 0x100);
}

TEST(ReadOutputTest, ValuesGoToSlotsOneToEightOnlyAndRowEightIsARawCount)
{
    MainWindowRig rig;
    rig.chip.pokeRegister(0x10, 5); // Xaccel_Null
    OutputValues values;
    rig.window.ReadOutput(values);
    EXPECT_FALSE(values[0].has_value());
    EXPECT_FALSE(values[9].has_value());
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE(values[static_cast<std::size_t>(i)].has_value()) << i;
    EXPECT_EQ(*values[8], 5.0);
    EXPECT_EQ(rig.find<QLineEdit>("txtReadReg_8")->text(), "5.000");
}

TEST(ReadOutputTest, DecimalCommaLocaleShowsCommas)
{
    MainWindowRig rig;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    rig.window.cmdReadData_Click();
    const QString supply = rig.find<QLineEdit>("txtReadReg_1")->text();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(supply.contains(QLatin1Char(','))) << supply.toStdString();
    EXPECT_FALSE(supply.contains(QLatin1Char('.')));
}

TEST(BarPositionTest, RoundsHalvesToEvenAndClamps)
{
    const std::tuple<double, int, int, int> cases[] = {
        {(-1.5 + 1.5) * 100, 0, 300, 0},
        {(0.0 + 1.5) * 100, 0, 300, 150},
        {(1.5 + 1.5) * 100, 0, 300, 300},
        {(2.0 + 1.5) * 100, 0, 300, 300},
        {(-2.0 + 1.5) * 100, 0, 300, 0},
        {150.5, 0, 300, 150},
        {151.5, 0, 300, 152},
        {(-90 + 90) * 2.0, 0, 360, 0},
        {(90 + 90) * 2.0, 0, 360, 360},
        {(95 + 90) * 2.0, 0, 360, 360},
        {1e12, 0, 360, 360},
    };
    for (auto [scaled, lo, hi, expected] : cases)
        EXPECT_EQ(barPosition(scaled, lo, hi), expected) << scaled;
}

TEST(StatusPanelTest, EachBitLightsItsOwnFlag)
{
    struct Case {
        std::uint16_t status;
        std::vector<const char*> red;
    };
    const std::vector<const char*> all{"lblLowSupplyFlag", "lblHighSupplyFlag", "lblWriteFailFlag", "lblSpiWriteFlag",
                                       "lblSTFail",        "lblInvOri",         "lblAlarm1SetFlag", "lblAlarm2SetFlag"};
    const Case cases[] = {
        {0x000, {}},
        {0x3FF, all},
        {0x001, {"lblLowSupplyFlag"}},
        {0x002, {"lblHighSupplyFlag"}},
        {0x090, {}},
        {0x260, {"lblSTFail", "lblInvOri", "lblAlarm2SetFlag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        MainWindowRig rig;
        rig.chip.pokeRegister(0x3C, c.status);
        rig.find<QPushButton>("CmdUpdateStatus")->click();
        EXPECT_EQ(rig.window.LastStatus(), c.status);
        for (const char* name : all) {
            const bool red = std::find(c.red.begin(), c.red.end(), std::string_view(name)) != c.red.end();
            EXPECT_EQ(rig.find(name)->text(), red ? "Alarm" : "OK") << name;
            EXPECT_EQ(rig.colour(name), red ? kRed : kGreen) << name;
        }
    }
}

TEST(StatusPanelTest, SupplyFlagsSitBesideTheirCaptions)
{
    MainWindowRig rig;
    // The caption labels' names are crossed with their texts; the rows pair them on screen.
    EXPECT_EQ(rig.find("lblLowSupply")->text(), "Power Supply High");
    EXPECT_EQ(rig.find("lblHighSupply")->text(), "Power Supply Low");
    const auto row = [&](const char* name) { return rig.find(name)->geometry().center().y(); };
    rig.window.show();
    EXPECT_EQ(row("lblHighSupply"), row("lblLowSupplyFlag"));
    EXPECT_EQ(row("lblLowSupply"), row("lblHighSupplyFlag"));
    rig.window.hide();
}
