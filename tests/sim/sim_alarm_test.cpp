// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"
#include "sim/sim_clinora.h"
#include "sim/sim_test_support.h"

namespace clinora::sim {
namespace {

using test::readRegister;
using test::writeRegister;

// Alm_Ctrl fields and Alm_Mag words as the program writes them.
constexpr std::uint16_t source1(int s)
{
    return static_cast<std::uint16_t>(s << 8);
}
constexpr std::uint16_t source2(int s)
{
    return static_cast<std::uint16_t>(s << 12);
}
constexpr std::uint16_t kRate1 = 0x0800;
constexpr std::uint16_t kRate2 = 0x8000;
constexpr std::uint16_t above(int counts)
{
    return static_cast<std::uint16_t>(0x8000 | (counts & 0x3FFF));
}
constexpr std::uint16_t below(int counts)
{
    return static_cast<std::uint16_t>(counts & 0x3FFF);
}

class SimAlarmTest : public ::testing::Test {
protected:
    SimAlarmTest()
    {
        chip.setNoiseEnabled(false);
        chip.holdTilt(Axis::X, 0.0);
        chip.holdTilt(Axis::Y, 0.0);
    }
    void advanceSamples(int n) { clock.advance(n * chip.samplePeriodSeconds()); }
    void setAlarm(int alarm, std::uint16_t ctrl, std::uint16_t mag)
    {
        writeRegister(chip, addr::AlmCtrl, ctrl);
        writeRegister(chip, alarm == 1 ? addr::AlmMag1 : addr::AlmMag2, mag);
    }

    ManualClock clock{1000.0};
    SimClinora chip{clock, 7, SimClinora::TimingRules::NotEnforced}; // the clock stands still
};

// ---- Fixed threshold, every source ----------------------------------------------------------------

struct ThresholdCase {
    const char* name;
    int alarm;
    std::uint16_t ctrl;
    std::uint16_t mag;
    double tiltX = 0.0;
    double tiltY = 0.0;
    double supplyVolts = 3.3;
    double tempC = 25.0;
    std::uint16_t dacCode = 0;
    bool expected = true;
};

class SimAlarmThresholdTest : public SimAlarmTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(SimAlarmThresholdTest, AlarmBitFollowsTheSourceAgainstTheMagnitude)
{
    const ThresholdCase c = GetParam();
    chip.holdTilt(Axis::X, c.tiltX);
    chip.holdTilt(Axis::Y, c.tiltY);
    chip.setSupplyVolts(c.supplyVolts);
    chip.setTemperatureC(c.tempC);
    writeRegister(chip, addr::AuxDac, c.dacCode);
    writeRegister(chip, addr::Command, command::DacLatch);
    setAlarm(c.alarm, c.ctrl, c.mag);
    advanceSamples(1);

    const std::uint16_t bit = c.alarm == 1 ? status::Alarm1 : status::Alarm2;
    const std::uint16_t other = c.alarm == 1 ? status::Alarm2 : status::Alarm1;
    const std::uint16_t st = readRegister(chip, addr::Status);
    EXPECT_EQ((st & bit) != 0, c.expected) << c.name;
    EXPECT_EQ(st & other, 0) << c.name;
    EXPECT_EQ(chip.alarmActive(c.alarm), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    SimAlarmSources, SimAlarmThresholdTest,
    ::testing::Values(
        // 0.5 g is 1082 counts; 40 degrees gives 0.643 g, 20 degrees 0.342 g.
        ThresholdCase{"x accel above, past", 1, source1(2), above(1082), 40.0},
        ThresholdCase{"x accel above, short", 1, source1(2), above(1082), 20.0, 0.0, 3.3, 25.0, 0, false},
        ThresholdCase{"x accel below -0.5 g", 1, source1(2), below(-1082), -40.0},
        ThresholdCase{"x accel below -0.5 g, level", 1, source1(2), below(-1082), 0.0, 0.0, 3.3, 25.0, 0, false},
        ThresholdCase{"y accel on alarm 2", 2, source2(3), above(1082), 0.0, 50.0},
        ThresholdCase{"x incl above 10 deg", 1, source1(6), above(100), 15.0},
        ThresholdCase{"x incl above 10 deg, short", 1, source1(6), above(100), 5.0, 0.0, 3.3, 25.0, 0, false},
        ThresholdCase{"y incl below -10 deg", 2, source2(7), below(-100), 0.0, -15.0},
        // Supply 2500 counts = 3.05 V.
        ThresholdCase{"supply below", 1, source1(1), below(2500), 0.0, 0.0, 2.9},
        ThresholdCase{"supply below, nominal", 1, source1(1), below(2500), 0.0, 0.0, 3.3, 25.0, 0, false},
        // Temperature count 1278 = 25 C; the count rises as it cools.
        ThresholdCase{"temp count above (colder)", 1, source1(5), above(1278), 0.0, 0.0, 3.3, 20.0},
        ThresholdCase{"temp count above, warmer", 1, source1(5), above(1278), 0.0, 0.0, 3.3, 30.0, 0, false},
        // The auxiliary ADC reads the DAC: code 2048 is about 1.25 V, 2046 ADC counts.
        ThresholdCase{"aux adc above", 2, source2(4), above(1000), 0.0, 0.0, 3.3, 25.0, 2048},
        ThresholdCase{"aux adc above, dac off", 2, source2(4), above(1000), 0.0, 0.0, 3.3, 25.0, 0, false},
        // No source: nothing is watched, whatever the magnitude says.
        ThresholdCase{"disabled", 1, source1(0), above(0), 40.0, 0.0, 3.3, 25.0, 0, false},
        ThresholdCase{"alarm 2 mode bits alone", 2, kRate2, below(5000), 0.0, 0.0, 3.3, 25.0, 0, false}));

TEST_F(SimAlarmTest, SetAlarmRaisesTheOutputsAlarmBitAndClearsWithItsCondition)
{
    setAlarm(1, source1(2), above(1082));
    setAlarm(2, source1(2) | source2(6), above(100));
    chip.holdTilt(Axis::X, 40.0);
    advanceSamples(1);
    EXPECT_EQ(readRegister(chip, addr::Status), status::Alarm1 | status::Alarm2);
    for (std::uint8_t a : {addr::Supply, addr::XaccelOut, addr::TempOut, addr::YinclOut})
        EXPECT_TRUE(readRegister(chip, a) & 0x4000) << int(a);

    chip.holdTilt(Axis::X, 8.0); // 0.139 g and 8 degrees: under both
    advanceSamples(1);
    EXPECT_EQ(readRegister(chip, addr::Status), 0);
    EXPECT_FALSE(readRegister(chip, addr::XaccelOut) & 0x4000);
}

TEST_F(SimAlarmTest, PokedOutputIsWhatTheAlarmSees)
{
    setAlarm(1, source1(2), below(-1082));
    chip.pokeRegister(addr::XaccelOut, 0x3000); // -4096 counts in 14 bits
    EXPECT_TRUE(chip.alarmActive(1));
    chip.releaseRegister(addr::XaccelOut);
    EXPECT_FALSE(chip.alarmActive(1));
}

// ---- Rate of change --------------------------------------------------------------------------------

TEST_F(SimAlarmTest, RateOfChangeComparesTheChangeOverTheAlarmSamplePeriod)
{
    setAlarm(1, source1(6) | kRate1, above(50)); // X-Incl rising by more than 5 degrees
    writeRegister(chip, addr::AlmSmpl1, 4);
    chip.holdTilt(Axis::X, 30.0);
    advanceSamples(10);
    EXPECT_FALSE(chip.alarmActive(1)) << "a steady 30 degrees is no change, though above the magnitude";

    chip.holdTilt(Axis::X, 40.0);
    EXPECT_TRUE(chip.alarmActive(1)) << "10 degrees within the last 4 samples";
    advanceSamples(3);
    EXPECT_TRUE(chip.alarmActive(1));
    advanceSamples(1);
    EXPECT_FALSE(chip.alarmActive(1)) << "the step is older than 4 samples";

    chip.holdTilt(Axis::X, 20.0);
    EXPECT_FALSE(chip.alarmActive(1)) << "falling does not trip a rising alarm";
}

TEST_F(SimAlarmTest, RateOfChangeBelowWatchesFallsAndAZeroPeriodMeansOneSample)
{
    setAlarm(2, source2(2) | kRate2, below(-200)); // X-Accel falling by more than 200 counts
    chip.holdTilt(Axis::X, 30.0);
    advanceSamples(5);
    chip.holdTilt(Axis::X, 0.0);
    EXPECT_TRUE(chip.alarmActive(2));
    EXPECT_EQ(readRegister(chip, addr::Status) & status::Alarm2, status::Alarm2);
    advanceSamples(1);
    EXPECT_FALSE(chip.alarmActive(2)) << "ALM_SMPL2 = 0 compares with the sample before";
}

// ---- Output pins -----------------------------------------------------------------------------------

struct PinCase {
    std::uint16_t outputBits; // Alm_Ctrl or Msc_Ctrl bits 0..2
    int pin; // the pin the output drives, -1 for none
    bool activeLevel;
};

class SimAlarmPinTest : public SimAlarmTest, public ::testing::WithParamInterface<PinCase> {};

TEST_P(SimAlarmPinTest, AlarmOutputDrivesItsPinWithItsPolarity)
{
    const PinCase c = GetParam();
    writeRegister(chip, addr::GpioCtrl, 0x0300); // both pins inputs: only the alarm can drive them
    setAlarm(1, static_cast<std::uint16_t>(source1(6) | c.outputBits), above(100));
    for (bool alarm : {false, true}) {
        chip.holdTilt(Axis::X, alarm ? 20.0 : 0.0);
        for (int pin : {0, 1}) {
            const bool expected = pin == c.pin ? (alarm ? c.activeLevel : !c.activeLevel) : false;
            EXPECT_EQ(chip.dioLevel(pin), expected) << "bits " << c.outputBits << " pin " << pin << " alarm " << alarm;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SimAlarmPins, SimAlarmPinTest,
                         ::testing::Values(PinCase{0x4, 0, false}, PinCase{0x5, 1, false}, PinCase{0x6, 0, true},
                                           PinCase{0x7, 1, true}, PinCase{0x3, -1, false}, PinCase{0x0, -1, false}));

TEST_F(SimAlarmTest, GpioOutputKeepsAPinTheAlarmDoesNotDrive)
{
    writeRegister(chip, addr::GpioCtrl, 0x0303); // both outputs, both high
    setAlarm(1, source1(6) | 0x6, above(100)); // alarm output on DIO0, active high
    EXPECT_FALSE(chip.dioLevel(0)) << "the alarm output takes DIO0 and is inactive";
    EXPECT_TRUE(chip.dioLevel(1));
    writeRegister(chip, addr::AlmCtrl, source1(6) | 0x2); // output disabled
    EXPECT_TRUE(chip.dioLevel(0));
}

TEST_F(SimAlarmTest, DataReadyIsAssertedByANewSampleAndClearedByReadingAnOutput)
{
    writeRegister(chip, addr::MscCtrl, 0x0007); // DIO1, active high, enabled
    advanceSamples(1);
    EXPECT_TRUE(chip.dataReady());
    EXPECT_TRUE(chip.dioLevel(1));
    EXPECT_FALSE(chip.dioLevel(0));
    readRegister(chip, addr::AlmCtrl);
    EXPECT_TRUE(chip.dioLevel(1)) << "only an output read takes the data";
    readRegister(chip, addr::TempOut);
    EXPECT_FALSE(chip.dataReady());
    EXPECT_FALSE(chip.dioLevel(1));
    advanceSamples(1);
    EXPECT_TRUE(chip.dioLevel(1));

    writeRegister(chip, addr::MscCtrl, 0x0004); // DIO0, active low
    EXPECT_FALSE(chip.dioLevel(0));
    readRegister(chip, addr::Supply);
    EXPECT_TRUE(chip.dioLevel(0));
    writeRegister(chip, addr::MscCtrl, 0x0000);
    advanceSamples(1);
    EXPECT_FALSE(chip.dioLevel(0)) << "disabled: the pin is an undriven input";
}

TEST_F(SimAlarmTest, DataReadyOutranksTheAlarmOnASharedPin)
{
    setAlarm(1, source1(6) | 0x6, above(100)); // alarm output on DIO0, active high
    chip.holdTilt(Axis::X, 20.0);
    EXPECT_TRUE(chip.dioLevel(0));
    writeRegister(chip, addr::MscCtrl, 0x0004); // data ready on DIO0, active low
    readRegister(chip, addr::XinclOut);
    EXPECT_TRUE(chip.dioLevel(0)) << "no new data: the active-low data-ready line is high";
    advanceSamples(1);
    EXPECT_FALSE(chip.dioLevel(0));
}

TEST_F(SimAlarmTest, FactoryResetClearsTheAlarmsAndPowerCycleRestoresStoredOnes)
{
    setAlarm(1, source1(6), above(100));
    writeRegister(chip, addr::AlmSmpl1, 9);
    writeRegister(chip, addr::Command, command::FlashUpdate);
    chip.holdTilt(Axis::X, 20.0);
    EXPECT_TRUE(chip.alarmActive(1));
    writeRegister(chip, addr::Command, command::FactoryReset);
    EXPECT_EQ(readRegister(chip, addr::AlmCtrl), 0);
    EXPECT_EQ(readRegister(chip, addr::AlmMag1), 0);
    EXPECT_FALSE(chip.alarmActive(1));
    chip.powerCycle();
    EXPECT_EQ(readRegister(chip, addr::AlmCtrl), source1(6));
    EXPECT_EQ(readRegister(chip, addr::AlmSmpl1), 9);
    EXPECT_TRUE(chip.alarmActive(1));
}

} // namespace
} // namespace clinora::sim
