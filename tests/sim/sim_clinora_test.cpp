// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/clock.h"
#include "sim/sim_clinora.h"
#include "sim/sim_test_support.h"

namespace clinora::sim {
namespace {

using test::readRegister;
using test::writeFrame;
using test::writeRegister;

// Drives a simulated sensor chip through 16-bit frames and checks its registers, outputs, status
// bits and commands against fixed numbers. Most tests share a fixture holding a hand-moved clock
// and a chip built on it, so samples change only when a test advances the clock. Registers are
// reached in two ways: real frames, where an answer arrives one frame after its question and
// reading has side effects, and direct peeks and pokes, which bypass the protocol. Tests that
// compare exact values first switch noise off and hold the tilt.
constexpr double kDegPerRad = 180.0 / std::numbers::pi;

class SimClinoraTest : public ::testing::Test {
protected:
    // Declared before the chip because members are constructed in declaration order and the chip
    // is built on this clock.
    ManualClock clock{1000.0};
    SimClinora chip{clock, 7, SimClinora::TimingRules::NotEnforced}; // the clock stands still
};

// ---- Frame protocol ------------------------------------------------------------------------------

TEST_F(SimClinoraTest, WriteFrameStoresOneByte)
{
    chip.transferFrame(writeFrame(addr::AuxDac, 0xBC));
    EXPECT_EQ(chip.peekRegister(addr::AuxDac), 0x00BC);
    // The odd address selects the high byte: 0x0A lands above the 0xBC already stored, giving
    // 0x0ABC.
    chip.transferFrame(writeFrame(addr::AuxDac + 1, 0x0A));
    EXPECT_EQ(chip.peekRegister(addr::AuxDac), 0x0ABC);
    chip.transferFrame(writeFrame(addr::AuxDac, 0x01));
    EXPECT_EQ(chip.peekRegister(addr::AuxDac), 0x0A01) << "the high byte is kept";
}

struct StoredCase {
    std::uint8_t address;
    std::uint16_t written;
    std::uint16_t stored; // only the implemented bits of the register are kept
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added.
// Using TestWithParam here would bring in a second Test base.
class SimClinoraStoreTest : public SimClinoraTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(SimClinoraStoreTest, WrittenRegisterReadsBackItsImplementedBits)
{
    const StoredCase c = GetParam();
    // Written through frames and read back through frames, so the masking is checked as a host
    // would see it.
    writeRegister(chip, c.address, c.written);
    EXPECT_EQ(readRegister(chip, c.address), c.stored);
}

// The pairs where written and stored differ show the register widths: 0xFFFF comes back as 0x0FFF
// from a 12-bit register, 0x0123 as 0x0023 from an 8-bit one, 0x00FC as 0x000C from a 4-bit one,
// and 0xFFFF as 0x01FF from a 9-bit one.
INSTANTIATE_TEST_SUITE_P(
    SimRegisters, SimClinoraStoreTest,
    ::testing::Values(StoredCase{addr::AuxDac, 0x0ABC, 0x0ABC}, StoredCase{addr::AuxDac, 0xFFFF, 0x0FFF},
                      StoredCase{addr::SmplPrd, 0x0123, 0x0023}, StoredCase{addr::AvgCnt, 0x000C, 0x000C},
                      StoredCase{addr::AvgCnt, 0x00FC, 0x000C}, StoredCase{addr::MscCtrl, 0xFFFF, 0x01FF},
                      StoredCase{addr::GpioCtrl, 0x0201, 0x0201}, StoredCase{addr::AlmCtrl, 0x8A05, 0x8A05},
                      StoredCase{addr::AlmMag1, 0x9234, 0x9234}, StoredCase{addr::XaccelNull, 0xFFFF, 0x0FFF},
                      StoredCase{addr::XinclNull, 0x0100, 0x0100}, StoredCase{addr::YinclScale, 0x0FFF, 0x0FFF},
                      StoredCase{addr::YNull, 0x8001, 0x8001}, StoredCase{addr::KeyCode, 0x5AA5, 0x5AA5},
                      StoredCase{addr::MonthYear, 0x0711, 0x0711}));

TEST_F(SimClinoraTest, ReadIsAnsweredDuringTheNextFrameWhateverItIs)
{
    // A read command carries the address in its high byte. The frame's own return value belongs to
    // the frame before it, hence 0 here.
    EXPECT_EQ(chip.transferFrame(addr::ProductId << 8), 0) << "nothing was asked before";
    // The next frame is a write: it still carries the answer, and its own write takes effect.
    EXPECT_EQ(chip.transferFrame(writeFrame(addr::AvgCnt, 3)), model::ProductId);
    EXPECT_EQ(chip.peekRegister(addr::AvgCnt), 3);
    EXPECT_EQ(chip.transferFrame(0x0000), 0) << "a write frame asks for nothing";
}

TEST_F(SimClinoraTest, RepeatedCommandAsTheUsbAdapterSendsIt)
{
    // The same command is sent twice: the first asks, the second returns the first answer and asks
    // again, so the third frame still carries a value.
    const std::uint16_t cmd = addr::RevDay << 8;
    chip.transferFrame(cmd);
    EXPECT_EQ(chip.transferFrame(cmd), model::RevDay);
    EXPECT_EQ(chip.transferFrame(0x0000), model::RevDay) << "the repeat was itself a read command";
}

TEST_F(SimClinoraTest, ReadCommandAtAnOddAddressAsksForTheWholeRegister)
{
    // The answer is always a full 16-bit word, so the lowest address bit makes no difference to a
    // read, whereas for a write it picks the byte.
    chip.transferFrame((addr::ProductId + 1) << 8);
    EXPECT_EQ(chip.transferFrame(0x0000), model::ProductId);
}

TEST_F(SimClinoraTest, WritesToReadOnlyAndUnusedAddressesAreIgnored)
{
    // Outputs must not move between the two peeks, or a change would look like an accepted write.
    chip.setNoiseEnabled(false);
    chip.holdTilt(Axis::X, 3.0);
    for (std::uint8_t a :
         {addr::Endurance, addr::Supply, addr::XaccelOut, addr::TempOut, addr::XinclOut, addr::Status, addr::RevDay,
          addr::ProductId, std::uint8_t{0x40}, std::uint8_t{0x4E}, std::uint8_t{0x58}, std::uint8_t{0x7E}}) {
        // Peeking leaves the new-data bit alone. A framed read here would clear it and make the
        // later comparison fail for the output registers.
        const std::uint16_t before = chip.peekRegister(a);
        writeRegister(chip, a, 0x1234);
        EXPECT_EQ(chip.peekRegister(a), before) << "address " << int(a);
    }
    EXPECT_EQ(readRegister(chip, 0x40), 0);
    EXPECT_EQ(readRegister(chip, 0x7E), 0);
}

TEST_F(SimClinoraTest, FrameLogRecordsEveryFrameAndCanBeClearedAndSwitchedOff)
{
    readRegister(chip, addr::ProductId);
    // One register read costs two frames: the command, then a zero frame that collects the answer.
    ASSERT_EQ(chip.frameLog().size(), 2u);
    EXPECT_EQ(chip.frameLog()[0].mosi, addr::ProductId << 8);
    EXPECT_EQ(chip.frameLog()[1].mosi, 0);
    EXPECT_EQ(chip.frameLog()[1].miso, model::ProductId);
    EXPECT_DOUBLE_EQ(chip.frameLog()[1].time, 1000.0);

    chip.clearFrameLog();
    EXPECT_TRUE(chip.frameLog().empty());
    chip.setFrameLogEnabled(false);
    readRegister(chip, addr::ProductId);
    EXPECT_TRUE(chip.frameLog().empty());
    // The counter is independent of the log: two reads of two frames each give 4, even though the
    // log was cleared and then switched off.
    EXPECT_EQ(chip.frameCount(), 4u);
}

// ---- Defaults ------------------------------------------------------------------------------------

struct DefaultCase {
    std::uint8_t address;
    std::uint16_t value;
};

// Runs each case on a freshly built chip, so no earlier write can hide a wrong power-on value.
class SimClinoraDefaultTest : public SimClinoraTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(SimClinoraDefaultTest, PowerOnValue)
{
    EXPECT_EQ(readRegister(chip, GetParam().address), GetParam().value);
}

// The identification values are spelled out as numbers here, while other tests compare with the
// model constants. Changing such a constant therefore fails this table instead of passing
// everywhere.
INSTANTIATE_TEST_SUITE_P(SimPowerOn, SimClinoraDefaultTest,
                         ::testing::Values(DefaultCase{addr::Endurance, model::Endurance},
                                           DefaultCase{addr::ProductId, 0x3F0A}, DefaultCase{addr::RevDay, 0x1412},
                                           DefaultCase{addr::MonthYear, 0x2403}, DefaultCase{addr::SmplPrd, 4},
                                           DefaultCase{addr::AvgCnt, 8}, DefaultCase{addr::AuxDac, 0},
                                           DefaultCase{addr::MscCtrl, 0}, DefaultCase{addr::GpioCtrl, 0},
                                           DefaultCase{addr::AlmCtrl, 0}, DefaultCase{addr::XaccelNull, 0},
                                           DefaultCase{addr::XaccelScale, 2048}, DefaultCase{addr::YinclScale, 2048},
                                           DefaultCase{addr::Status, 0}, DefaultCase{addr::Command, 0},
                                           DefaultCase{addr::KeyCode, 0}));

// ---- Outputs -------------------------------------------------------------------------------------

TEST_F(SimClinoraTest, SupplyTemperatureAndAuxAdcAreNearTheirNominalValues)
{
    chip.setNoiseEnabled(false);
    EXPECT_NEAR(test::supplyVolts(readRegister(chip, addr::Supply)), 3.3, 0.0013);
    // The mask drops the flag bits at the top of the word and leaves the 12-bit reading, which
    // must be exactly 1278 for 25 degrees.
    EXPECT_EQ(readRegister(chip, addr::TempOut) & 0x0FFF, 1278);
    EXPECT_NEAR(test::tempC(readRegister(chip, addr::TempOut)), 25.0, 0.25);
    EXPECT_EQ(readRegister(chip, addr::AuxAdc) & 0x0FFF, 0) << "the DAC output is 0 V at power-on";

    chip.setNoiseEnabled(true);
    for (int i = 0; i < 50; ++i) {
        // One millisecond is longer than the default sample period of about 0.61 ms, so every pass
        // sees a fresh noisy sample.
        clock.advance(0.001);
        EXPECT_NEAR(test::supplyVolts(readRegister(chip, addr::Supply)), 3.3, 0.01);
        EXPECT_NEAR(test::tempC(readRegister(chip, addr::TempOut)), 25.0, 1.5);
    }
}

// The parameter is the X tilt in degrees. The Y axis gets a value derived from it.
class SimClinoraTiltTest : public SimClinoraTest, public ::testing::WithParamInterface<double> {};

TEST_P(SimClinoraTiltTest, AccelerationAndInclinationAgree)
{
    const double tilt = GetParam();
    chip.setNoiseEnabled(false);
    chip.holdTilt(Axis::X, tilt);
    // Y gets half the angle with the opposite sign, so swapped axes or a lost sign show up for
    // every parameter except 0.
    chip.holdTilt(Axis::Y, -tilt / 2);
    for (auto [accelAddr, inclAddr, expected] :
         {std::tuple{addr::XaccelOut, addr::XinclOut, tilt}, std::tuple{addr::YaccelOut, addr::YinclOut, -tilt / 2}}) {
        const double g = test::accelG(readRegister(chip, accelAddr));
        const double incl = test::inclDeg(readRegister(chip, inclAddr));
        // Acceleration is the sine of the tilt, for example -0.5 g at -30 degrees. The tolerance
        // is half of a 0.000462 g step, and the extra 1e-9 absorbs floating-point error when a
        // value falls right on the half step.
        EXPECT_NEAR(g, std::sin(expected / kDegPerRad), 0.000231 + 1e-9);
        EXPECT_NEAR(incl, expected, 0.05 + 1e-9);
        // The sine flattens at steep angles, which magnifies the rounding: at 60 degrees 0.000231
        // g is about 0.026 degrees. Together with the 0.05 degrees allowed for the inclination
        // this still fits in 0.1, but angles closer to 90 would not.
        EXPECT_NEAR(std::asin(g) * kDegPerRad, incl, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(SimAngles, SimClinoraTiltTest, ::testing::Values(0.0, 0.3, -5.0, 12.5, -30.0, 45.0, -60.0));

TEST_F(SimClinoraTest, BoardTiltWandersSlowlyWhenNotHeld)
{
    chip.setNoiseEnabled(false);
    // Both start far outside the possible range, so the first reading replaces them.
    double lo = 1e9, hi = -1e9;
    double previous = test::inclDeg(readRegister(chip, addr::XinclOut));
    // Eighty half-second steps cover 40 seconds of simulated time, enough for the range check
    // after the loop.
    for (int s = 0; s < 80; ++s) {
        clock.advance(0.5);
        const double incl = test::inclDeg(readRegister(chip, addr::XinclOut));
        // The register is compared with the chip's own idea of the tilt, as the wandering angle is
        // not known in advance.
        EXPECT_NEAR(incl, chip.tiltDegrees(Axis::X), 0.05 + 1e-9);
        EXPECT_LT(std::abs(incl - previous), 0.5) << "half a second moves the board only a little";
        EXPECT_NEAR(std::asin(test::accelG(readRegister(chip, addr::XaccelOut))) * kDegPerRad, incl, 0.1);
        previous = incl;
        lo = std::min(lo, incl);
        hi = std::max(hi, incl);
    }
    EXPECT_GT(hi - lo, 2.0) << "the board moves by degrees over tens of seconds";
    EXPECT_LT(hi - lo, 10.0);

    chip.holdTilt(Axis::X, 20.0);
    EXPECT_NEAR(test::inclDeg(readRegister(chip, addr::XinclOut)), 20.0, 0.05 + 1e-9);
    // Releasing hands the axis back to the wandering motion, so the reading must leave 20 degrees
    // and return to within 6 of level.
    chip.releaseTilt(Axis::X);
    EXPECT_NEAR(test::inclDeg(readRegister(chip, addr::XinclOut)), chip.tiltDegrees(Axis::X), 0.05 + 1e-9);
    EXPECT_LT(std::abs(chip.tiltDegrees(Axis::X)), 6.0);
}

// Spread of `count` successive samples of an output, one read per sample period.
double spread(SimClinora& chip, ManualClock& clock, std::uint8_t output, int count)
{
    // The spread is the population standard deviation, built from a running sum and a sum of
    // squares. The count must be above zero because both sums are divided by it.
    double sum = 0, sumSq = 0;
    for (int i = 0; i < count; ++i) {
        // Moving on by a whole period each time gives a new sample per read. Without it the same
        // sample would be read repeatedly and the spread would be zero.
        clock.advance(chip.samplePeriodSeconds());
        // The output is a signed 14-bit number. Taken as unsigned, noise around level would jump
        // between 0 and 16383 and swamp the spread.
        const double v = test::signExtend(readRegister(chip, output), 14);
        sum += v;
        sumSq += v * v;
    }
    const double mean = sum / count;
    // Mean of the squares minus the square of the mean: for the values 1 and 3 that is 5 - 4, so
    // the spread is 1.
    return std::sqrt(sumSq / count - mean * mean);
}

TEST_F(SimClinoraTest, AveragingReducesNoiseBySquareRootOfTheSampleCount)
{
    chip.holdTilt(Axis::X, 0.0);
    writeRegister(chip, addr::AvgCnt, 0);
    const double single = spread(chip, clock, addr::XaccelOut, 400);
    // The register holds a power of two: 4 means 2^4 = 16 samples averaged, and the square root of
    // 16 gives the expected ratio of 4.
    writeRegister(chip, addr::AvgCnt, 4);
    const double sixteen = spread(chip, clock, addr::XaccelOut, 400);
    writeRegister(chip, addr::AvgCnt, 8);
    const double many = spread(chip, clock, addr::XaccelOut, 400);

    EXPECT_GT(single, 5.0) << "one-sample noise is several LSB";
    EXPECT_NEAR(single / sixteen, 4.0, 1.0);
    // A setting of 8 averages 2^8 = 256 samples, for an ideal ratio of 16. The check asks only for
    // more than 8, leaving room for rounding to whole output steps.
    EXPECT_GT(single / many, 8.0);
    chip.setNoiseEnabled(false);
    // With the tilt held at zero and no noise every sample is the same, so the result is exactly 0
    // and needs no tolerance.
    EXPECT_EQ(spread(chip, clock, addr::XaccelOut, 50), 0.0);
}

TEST_F(SimClinoraTest, NoiseIsReproducibleForASeed)
{
    // Each call builds its own clock and chip, so two runs share nothing but the seed, and equal
    // results can only come from the seed.
    auto samples = [](std::uint32_t seed) {
        ManualClock c{5.0};
        SimClinora s{c, seed, SimClinora::TimingRules::NotEnforced};
        s.holdTilt(Axis::X, 0.0);
        std::vector<std::uint16_t> v;
        for (int i = 0; i < 20; ++i) {
            c.advance(0.001);
            v.push_back(readRegister(s, addr::XaccelOut));
        }
        return v;
    };
    EXPECT_EQ(samples(3), samples(3));
    EXPECT_NE(samples(3), samples(4));
}

// ---- New-data and error/alarm bits -------------------------------------------------------------

TEST_F(SimClinoraTest, NewDataBitIsClearedByReadingAndSetByTheNextSample)
{
    const double period = chip.samplePeriodSeconds();
    // The power-on setting of 4 gives (4 + 1) x 0.12207 ms = 0.61035 ms.
    EXPECT_NEAR(period, 0.00061035, 1e-8);
    EXPECT_TRUE(readRegister(chip, addr::XaccelOut) & 0x8000) << "never read since power-on";
    EXPECT_FALSE(readRegister(chip, addr::XaccelOut) & 0x8000) << "no sample since the last read";
    EXPECT_TRUE(readRegister(chip, addr::YaccelOut) & 0x8000) << "each output has its own bit";
    // 0.9 of a period stays short of the next sample. The further 0.2 brings the total to 1.1
    // periods and crosses exactly one sample boundary.
    clock.advance(period * 0.9);
    EXPECT_FALSE(readRegister(chip, addr::XaccelOut) & 0x8000);
    clock.advance(period * 0.2);
    EXPECT_TRUE(readRegister(chip, addr::XaccelOut) & 0x8000);
    // The framed read just before has cleared the bit, and a peek sees that cleared state.
    EXPECT_FALSE(chip.peekRegister(addr::XaccelOut) & 0x8000);
    clock.advance(period);
    EXPECT_TRUE(chip.peekRegister(addr::XaccelOut) & 0x8000);
    EXPECT_TRUE(chip.peekRegister(addr::XaccelOut) & 0x8000) << "peeking does not clear it";
}

// A register setting with the sample period it must produce.
struct PeriodCase {
    std::uint16_t smplPrd;
    double milliseconds;
};

class SimClinoraPeriodTest : public SimClinoraTest, public ::testing::WithParamInterface<PeriodCase> {};

// Checks the computed period first, then that samples really arrive at that pace.
TEST_P(SimClinoraPeriodTest, SamplesFollowTheSamplePeriodRegister)
{
    const PeriodCase c = GetParam();
    writeRegister(chip, addr::SmplPrd, c.smplPrd);
    EXPECT_NEAR(chip.samplePeriodSeconds() * 1000.0, c.milliseconds, 1e-3);
    const double period = chip.samplePeriodSeconds();
    // Line the clock up with a sample, then read.
    clock.advance(period);
    // This read clears the new-data bit, so the bit checked next can only come from a later
    // sample.
    readRegister(chip, addr::TempOut);
    const std::int64_t first = chip.sampleIndex();
    // 0.98 and then 0.04 of a period bracket the next sample closely: nothing new at 0.98, exactly
    // one new sample at 1.02.
    clock.advance(period * 0.98);
    EXPECT_FALSE(readRegister(chip, addr::TempOut) & 0x8000);
    EXPECT_EQ(chip.sampleIndex(), first);
    clock.advance(period * 0.04);
    EXPECT_TRUE(readRegister(chip, addr::TempOut) & 0x8000);
    EXPECT_EQ(chip.sampleIndex(), first + 1);
}

// Bit 7 picks a time step 31 times longer, and the low seven bits plus one multiply it. Setting 4
// gives 5 x 0.12207 = 0.61035 ms, and 137 (128 + 9) gives 10 x 3.784 = 37.84 ms. This is why 128
// is shorter than 127.
INSTANTIATE_TEST_SUITE_P(SimPeriods, SimClinoraPeriodTest,
                         ::testing::Values(PeriodCase{0, 0.12207}, PeriodCase{4, 0.61035}, PeriodCase{127, 15.625},
                                           PeriodCase{128, 3.784}, PeriodCase{137, 37.84}, PeriodCase{255, 484.352}));

TEST_F(SimClinoraTest, ErrorAlarmBitFollowsTheStatusRegister)
{
    const std::uint8_t outputs[] = {addr::Supply,  addr::XaccelOut, addr::YaccelOut, addr::AuxAdc,
                                    addr::TempOut, addr::XinclOut,  addr::YinclOut};
    // First shows bit 14 clear on every output, so that its later appearance can be put down to
    // the forced status.
    for (std::uint8_t a : outputs)
        EXPECT_FALSE(readRegister(chip, a) & 0x4000);

    for (std::uint16_t bit : {status::ControlWriteFail, status::SpiWriteFail, status::SelfTestFail,
                              status::InvalidOrientation, status::Alarm1, status::Alarm2}) {
        // Each call replaces the earlier forced value: the status read back equals the single new
        // bit, with nothing left over from the previous pass.
        chip.setForcedStatus(bit);
        EXPECT_EQ(readRegister(chip, addr::Status), bit);
        for (std::uint8_t a : outputs)
            EXPECT_TRUE(readRegister(chip, a) & 0x4000) << int(a);
    }
    chip.setForcedStatus(0);
    EXPECT_EQ(readRegister(chip, addr::Status), 0);
    EXPECT_FALSE(readRegister(chip, addr::XinclOut) & 0x4000);
}

TEST_F(SimClinoraTest, SupplyOutsideItsRangeSetsTheSupplyBits)
{
    chip.setNoiseEnabled(false);
    chip.setSupplyVolts(2.5);
    // Compared for equality, so the low-supply bit must be the only one set.
    EXPECT_EQ(readRegister(chip, addr::Status), status::SupplyLow);
    EXPECT_NEAR(test::supplyVolts(readRegister(chip, addr::Supply)), 2.5, 0.0013);
    EXPECT_TRUE(readRegister(chip, addr::Supply) & 0x4000);
    chip.setSupplyVolts(4.0);
    EXPECT_EQ(readRegister(chip, addr::Status), status::SupplyHigh);
    chip.setSupplyVolts(3.3);
    // The supply bits follow the present voltage and are not latched: back at 3.3 V the status is
    // 0 without any reset.
    EXPECT_EQ(readRegister(chip, addr::Status), 0);
}

TEST_F(SimClinoraTest, PokedOutputIsHeldUntilReleased)
{
    // 0xBFFF has the new-data bit set, the error bit clear and all 14 data bits set. Reading it
    // twice shows that a poked value keeps bit 15, which a normal output would lose on the first
    // read.
    chip.pokeRegister(addr::XaccelOut, 0xBFFF);
    EXPECT_EQ(readRegister(chip, addr::XaccelOut), 0xBFFF);
    EXPECT_EQ(readRegister(chip, addr::XaccelOut), 0xBFFF);
    chip.releaseRegister(addr::XaccelOut);
    chip.setNoiseEnabled(false);
    chip.holdTilt(Axis::X, 0.0);
    // The flag bits are masked off because only the 14-bit reading must be back to level.
    EXPECT_EQ(readRegister(chip, addr::XaccelOut) & 0x3FFF, 0);
    chip.pokeRegister(addr::AvgCnt, 12);
    EXPECT_EQ(readRegister(chip, addr::AvgCnt), 12);
}

// ---- Self-test -----------------------------------------------------------------------------------

TEST_F(SimClinoraTest, SelfTestShiftsTheOutputsWhileBit8OfMscCtrlIsSet)
{
    chip.setNoiseEnabled(false);
    chip.holdTilt(Axis::X, 2.0);
    chip.holdTilt(Axis::Y, -1.0);
    const double x0 = test::accelG(readRegister(chip, addr::XaccelOut));
    const double y0 = test::accelG(readRegister(chip, addr::YaccelOut));

    writeRegister(chip, addr::MscCtrl, 0x0100);
    const double x1 = test::accelG(readRegister(chip, addr::XaccelOut));
    const double y1 = test::accelG(readRegister(chip, addr::YaccelOut));
    EXPECT_NEAR(x1 - x0, model::SelfTestXg, 0.001);
    EXPECT_NEAR(y1 - y0, model::SelfTestYg, 0.001);
    // The inclination is derived from the shifted acceleration, so both outputs must move together
    // during the self-test.
    EXPECT_NEAR(test::inclDeg(readRegister(chip, addr::XinclOut)), std::asin(x1) * kDegPerRad, 0.1);
    EXPECT_GT(test::inclDeg(readRegister(chip, addr::YinclOut)), 9.0);

    // Writing the whole register with another bit set clears bit 8. The shift must disappear, and
    // the other bit must not cause one.
    writeRegister(chip, addr::MscCtrl, 0x0004);
    EXPECT_NEAR(test::accelG(readRegister(chip, addr::XaccelOut)), x0, 1e-9);
    EXPECT_NEAR(test::inclDeg(readRegister(chip, addr::XinclOut)), 2.0, 0.05 + 1e-9);
}

// ---- Commands ------------------------------------------------------------------------------------

TEST_F(SimClinoraTest, Command4LatchesTheDacRegisterIntoTheDacWiredToTheAuxAdc)
{
    chip.setNoiseEnabled(false);
    writeRegister(chip, addr::AuxDac, 2048);
    EXPECT_EQ(chip.dacOutputCode(), 0) << "the register alone does not move the output";
    EXPECT_EQ(readRegister(chip, addr::AuxAdc) & 0x0FFF, 0);

    writeRegister(chip, addr::Command, command::DacLatch);
    EXPECT_EQ(chip.dacOutputCode(), 2048);
    // 4095 is full scale at 2.5 V, so code 2048 gives 2048 x 2.5 / 4095 = 1.2503 V.
    EXPECT_NEAR(chip.dacOutputVolts(), 2048 * 2.5 / 4095, 1e-4);
    // One code is about 0.0006 V, so the tolerance allows the converter to be off by roughly one
    // code.
    EXPECT_NEAR(test::auxAdcVolts(readRegister(chip, addr::AuxAdc)), chip.dacOutputVolts(), 0.0007);

    writeRegister(chip, addr::AuxDac, 4095);
    writeRegister(chip, addr::Command, command::DacLatch);
    EXPECT_NEAR(test::auxAdcVolts(readRegister(chip, addr::AuxAdc)), 2.5, 0.0007);
}

TEST_F(SimClinoraTest, Command8CountsFlashWritesAndStoresTheSettings)
{
    writeRegister(chip, addr::SmplPrd, 10);
    writeRegister(chip, addr::Command, command::FlashUpdate);
    EXPECT_EQ(readRegister(chip, addr::Endurance), model::Endurance + 1);
    writeRegister(chip, addr::Command, command::FlashUpdate);
    EXPECT_EQ(readRegister(chip, addr::Endurance), model::Endurance + 2);

    // This value is never stored, so the power cycle must drop it and bring back the 10 saved
    // earlier.
    writeRegister(chip, addr::SmplPrd, 20);
    chip.powerCycle();
    EXPECT_EQ(readRegister(chip, addr::SmplPrd), 10) << "settings come back from flash";
    EXPECT_EQ(readRegister(chip, addr::Endurance), model::Endurance + 2);
}

TEST_F(SimClinoraTest, CommandActsOnlyWhenItsLowByteIsWritten)
{
    // The high byte goes to the odd address. It must not trigger anything, even though the byte
    // itself is a valid command pattern.
    chip.transferFrame(writeFrame(addr::Command + 1, command::FlashUpdate));
    EXPECT_EQ(readRegister(chip, addr::Endurance), model::Endurance);
    chip.transferFrame(writeFrame(addr::Command, command::FlashUpdate));
    EXPECT_EQ(readRegister(chip, addr::Endurance), model::Endurance + 1);
    chip.transferFrame(writeFrame(addr::Command, 0x10));
    EXPECT_EQ(readRegister(chip, addr::Endurance), model::Endurance + 1) << "unknown bits do nothing";
}

TEST_F(SimClinoraTest, Command2RestoresTheFactorySettings)
{
    // Every value differs from its default and fits the implemented bits of its register, so it
    // reads back unchanged before the reset.
    const DefaultCase changed[] = {
        {addr::AuxDac, 0x0123},   {addr::SmplPrd, 200},     {addr::AvgCnt, 2},         {addr::AlmCtrl, 0x8A05},
        {addr::AlmMag1, 0x1000},  {addr::AlmMag2, 0x8001},  {addr::GpioCtrl, 0x0301},  {addr::MscCtrl, 0x0107},
        {addr::XaccelNull, 0x7F}, {addr::YinclNull, 0x1F0}, {addr::XaccelScale, 1000}, {addr::YinclScale, 3000},
    };
    for (const auto& c : changed)
        writeRegister(chip, c.address, c.value);
    // Latching puts 0x0123 on the DAC output, so the later check for 0 shows that the reset clears
    // the output and not just the register.
    writeRegister(chip, addr::Command, command::DacLatch);
    writeRegister(chip, addr::KeyCode, 0x4321);
    // A fatal check: if the registers did not hold the changed values, the comparison after the
    // reset would prove nothing.
    for (const auto& c : changed)
        ASSERT_EQ(readRegister(chip, c.address), c.value);

    writeRegister(chip, addr::Command, command::FactoryReset);
    // The last two entries must survive the reset: the key code keeps its written value and the
    // product identification is read-only.
    const DefaultCase factory[] = {
        {addr::AuxDac, 0},         {addr::SmplPrd, 4},
        {addr::AvgCnt, 8},         {addr::AlmCtrl, 0},
        {addr::AlmMag1, 0},        {addr::AlmMag2, 0},
        {addr::GpioCtrl, 0},       {addr::MscCtrl, 0},
        {addr::XaccelNull, 0},     {addr::YinclNull, 0},
        {addr::XaccelScale, 2048}, {addr::YinclScale, 2048},
        {addr::KeyCode, 0x4321},   {addr::ProductId, model::ProductId},
    };
    for (const auto& c : factory)
        EXPECT_EQ(readRegister(chip, c.address), c.value) << int(c.address);
    EXPECT_EQ(chip.dacOutputCode(), 0);
    // The period was changed through setting 200, so this shows that the timing follows the
    // restored register.
    EXPECT_NEAR(chip.samplePeriodSeconds(), 0.00061035, 1e-8);
}

TEST_F(SimClinoraTest, Command1NullsThePresentTilt)
{
    chip.setNoiseEnabled(false);
    chip.holdTilt(Axis::X, 4.0);
    chip.holdTilt(Axis::Y, -3.0);
    ASSERT_NEAR(test::inclDeg(readRegister(chip, addr::XinclOut)), 4.0, 0.06);

    writeRegister(chip, addr::Command, command::AutoNull);
    // The nulls are whole steps and so are the outputs, so two roundings can add up. Hence the
    // tolerance of 0.11 degrees.
    for (std::uint8_t a : {addr::XinclOut, addr::YinclOut})
        EXPECT_NEAR(test::inclDeg(readRegister(chip, a)), 0.0, 0.11);
    for (std::uint8_t a : {addr::XaccelOut, addr::YaccelOut})
        EXPECT_NEAR(test::accelG(readRegister(chip, a)), 0.0, 0.001);
    // The null is a signed 9-bit count of 0.1 degree steps with the opposite sign of the tilt: 4.0
    // degrees gives -40, and -3.0 gives 30.
    EXPECT_EQ(test::signExtend(readRegister(chip, addr::XinclNull), 9), -40);
    EXPECT_EQ(test::signExtend(readRegister(chip, addr::YinclNull), 9), 30);
    // Same idea in steps of 0.000462 g: sin(4 degrees) is 0.06976 g, so the null is about -151.
    EXPECT_NEAR(test::signExtend(readRegister(chip, addr::XaccelNull), 12), -std::sin(4.0 / kDegPerRad) / 0.000462,
                1.0);

    // The stored null still subtracts 4 degrees after the board moves, so 6 reads as 2.
    chip.holdTilt(Axis::X, 6.0);
    EXPECT_NEAR(test::inclDeg(readRegister(chip, addr::XinclOut)), 2.0, 0.11) << "the null stays put";
}

TEST_F(SimClinoraTest, DioPinDrivenByAGpioOutput)
{
    // The low byte sets the direction and the high byte the level. DIO1 has its level bit set but
    // is an input, so its pin stays low.
    writeRegister(chip, addr::GpioCtrl, 0x0201); // DIO0 output low, DIO1 input with its data bit high
    EXPECT_FALSE(chip.dioLevel(0));
    EXPECT_FALSE(chip.dioLevel(1));
    // Both pins are now outputs with their level bits set, so the level kept for DIO1 finally
    // reaches the pin.
    writeRegister(chip, addr::GpioCtrl, 0x0303);
    EXPECT_TRUE(chip.dioLevel(0));
    EXPECT_TRUE(chip.dioLevel(1));
}

} // namespace
} // namespace clinora::sim
