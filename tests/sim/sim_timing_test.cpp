// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated chip's timing rules, judged on frames that travel the program's own routes, and
// the board the Simulation window steers.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "chip/register_addresses.h"
#include "chip/spi_frame.h"
#include "chip/timing.h"
#include "sim/sim_board.h"
#include "support/sim_rig.h"

using namespace clinora;
using namespace clinora::testing;
using sim::Axis;

namespace {

struct TimingRig : SimRig {
    explicit TimingRig(int interface)
    {
        eval.settings.Interface = interface;
        if (interface == Settings::kUsbAdapter)
            eval.usb.FindUsbBuffers();
        chip.clearFrameLog();
    }
    std::uint64_t violations() const { return chip.timingViolations(); }
    sim::SimBoard board{chip, wire, card, usbBus};
};

class BothRoutes : public ::testing::TestWithParam<int> {};

std::string routeName(const ::testing::TestParamInfo<int>& info)
{
    return info.param == Settings::kUsbAdapter ? "Adapter" : "ParallelPort";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(SimTiming, BothRoutes, ::testing::Values(Settings::kParallelPort, Settings::kUsbAdapter),
                         routeName);

TEST_P(BothRoutes, RegisterAccessesWithTheirPausesKeepTheRules)
{
    TimingRig rig(GetParam());
    for (int pass = 0; pass < 3; ++pass) {
        rig.eval.regs.WriteReg(Alm_Mag1, 0x1234 + pass);
        rig.eval.regs.ReadReg(Alm_Mag1);
        EXPECT_EQ(rig.eval.regs.RegData, 0x1234 + pass);
        rig.eval.regs.ReadReg(Supply);
        rig.eval.regs.ReadReg(Status);
    }
    EXPECT_EQ(rig.violations(), 0u);
    EXPECT_GT(rig.chip.frameCount(), 0u);
}

TEST_P(BothRoutes, AReadWithoutItsPauseIsCaughtAndGarbled)
{
    TimingRig rig(GetParam());
    rig.timingRulesKept = false;
    rig.chip.pokeRegister(sim::addr::AlmMag1, 0x0BCD);
    const int addr = rig.eval.regTable[Alm_Mag1].BaseAddr;
    // Two reads with no pause between them: the chip owes 0.2 ms after the first.
    EXPECT_EQ(rig.eval.regs.RegReadFrames(addr), 0x0BCD);
    EXPECT_NE(rig.eval.regs.RegReadFrames(addr), 0x0BCD);
    EXPECT_EQ(rig.violations(), 1u);
    // With the pause the chip answers again.
    rig.eval.delay.Delay(chip::kPauseAfterReadMs);
    EXPECT_EQ(rig.eval.regs.RegReadFrames(addr), 0x0BCD);
    EXPECT_EQ(rig.violations(), 1u);
}

TEST(SimTimingTest, AWriteThatComesTooSoonIsLost)
{
    // On the adapter the two frames of a write are a word delay apart; the next access must
    // still wait the write pause.
    TimingRig rig(Settings::kUsbAdapter);
    rig.timingRulesKept = false;
    rig.eval.regs.WriteReg(Alm_Mag1, 0x0111); // pauses after itself
    rig.eval.regs.RegWriteFrames(rig.eval.regTable[Alm_Mag1].BaseAddr + 1, 0x02, rig.eval.regTable[Alm_Mag1].BaseAddr,
                                 0x22);
    rig.eval.regs.RegWriteFrames(rig.eval.regTable[Alm_Mag1].BaseAddr + 1, 0x03, rig.eval.regTable[Alm_Mag1].BaseAddr,
                                 0x33);
    EXPECT_EQ(rig.violations(), 1u) << "only the first frame of the third access came too soon";
    // The first frame of the late write was lost, its second frame was not.
    EXPECT_EQ(rig.chip.peekRegister(sim::addr::AlmMag1), 0x0233);
}

TEST(SimTimingTest, EveryAnsweringWordOfABurstIsOwedTheReadPause)
{
    // One transfer of five read commands: each word answers the one before, so words 3 to 5
    // are owed the read pause after the word before them. Too soon, word 3 is garbled and its
    // command not taken, so word 4, which then answers nothing, frees word 5: two violations.
    struct Case {
        int wordDelayUs;
        std::uint64_t violations;
    } cases[] = {{25, 2}, {199, 2}, {200, 0}, {255, 0}};
    for (const Case& c : cases) {
        TimingRig rig(Settings::kUsbAdapter);
        rig.timingRulesKept = false;
        rig.eval.usb.UsbSetWordDelay(static_cast<std::uint8_t>(c.wordDelayUs));
        rig.eval.delay.Delay(1);
        const int words = 5;
        for (int k = 1; k <= words; ++k)
            rig.eval.usb.SpiWriteWords[k] = chip::readCommand(sim::addr::AlmMag1);
        rig.eval.usb.SpiChannel = 1;
        rig.eval.usb.UsbSpiTransfer(words);
        EXPECT_EQ(rig.violations(), c.violations) << c.wordDelayUs << " us";
    }
}

TEST(SimBoardTest, TiltIsHeldWithinTheRangeAndSweepsThroughAllOfIt)
{
    TimingRig rig(Settings::kParallelPort);
    rig.board.setTilt(30, -120);
    EXPECT_EQ(rig.board.motion(), sim::SimBoard::Motion::Held);
    EXPECT_DOUBLE_EQ(rig.board.tiltDegrees(Axis::X), 30);
    EXPECT_DOUBLE_EQ(rig.board.tiltDegrees(Axis::Y), -90);
    rig.eval.regs.ReadReg(Xaccel_Out);
    EXPECT_NEAR(rig.eval.regs.RegValue, std::sin(30 * M_PI / 180), 0.002);

    rig.board.setMotion(sim::SimBoard::Motion::Sweep);
    double lowest = 0, highest = 0;
    for (int step = 0; step < 240; ++step) {
        rig.clock.advance(sim::SimClinora::kSweepPeriodSeconds / 240);
        lowest = std::min(lowest, rig.board.tiltDegrees(Axis::X));
        highest = std::max(highest, rig.board.tiltDegrees(Axis::X));
    }
    EXPECT_NEAR(lowest, -90, 1.0);
    EXPECT_NEAR(highest, 90, 1.0);

    rig.board.setMotion(sim::SimBoard::Motion::Held);
    const double heldAt = rig.board.tiltDegrees(Axis::X);
    rig.clock.advance(5);
    EXPECT_DOUBLE_EQ(rig.board.tiltDegrees(Axis::X), heldAt);
}

TEST(SimBoardTest, SurroundingsReachTheOutputs)
{
    TimingRig rig(Settings::kParallelPort);
    rig.board.setSupplyVolts(2.5);
    rig.eval.regs.ReadReg(Status);
    EXPECT_TRUE(rig.eval.regs.RegData & chip::status::SupplyLow);
    rig.board.setSupplyVolts(3.3);

    rig.board.setAuxInputVolts(1.25);
    rig.eval.regs.ReadReg(Aux_ADC);
    EXPECT_NEAR(rig.eval.regs.RegValue, 1.25, 0.002);
    rig.board.setAuxInputVolts(std::nullopt); // back on the DAC output, which is 0
    rig.eval.regs.ReadReg(Aux_ADC);
    EXPECT_NEAR(rig.eval.regs.RegValue, 0.0, 0.002);

    rig.board.setSelfTestFails(true);
    rig.board.setInvalidOrientation(true);
    rig.eval.regs.ReadReg(Status);
    EXPECT_EQ(rig.eval.regs.RegData & (chip::status::SelfTestFail | chip::status::InvalidOrientation),
              chip::status::SelfTestFail | chip::status::InvalidOrientation);
    rig.board.setSelfTestFails(false);
    rig.eval.regs.ReadReg(Status);
    EXPECT_EQ(rig.eval.regs.RegData & chip::status::SelfTestFail, 0);

    // Vibration spreads the acceleration readings around the held tilt.
    rig.board.setTilt(0, 0);
    double spread = 0;
    rig.board.setVibrationG(2.0); // averaged over the chip's samples
    for (int k = 0; k < 40; ++k) {
        rig.clock.advance(0.01);
        rig.eval.regs.ReadReg(Xaccel_Out);
        spread = std::max(spread, std::abs(rig.eval.regs.RegValue));
    }
    EXPECT_GT(spread, 0.1);
}

TEST(SimBoardTest, FaultsOfTheRoutesAndThePower)
{
    TimingRig rig(Settings::kParallelPort);
    rig.board.setStatusLineStuck(true);
    rig.eval.regs.ReadReg(Alm_Mag1);
    EXPECT_EQ(rig.eval.regs.RegData, 0xFFFF) << "the program reads the stuck line, not the chip";
    rig.board.setStatusLineStuck(false);

    // Power: off, the chip takes nothing; on, its settings are what its flash holds.
    rig.eval.regs.WriteReg(Alm_Mag1, 0x0042);
    rig.board.setChipPowered(false);
    const std::uint64_t frames = rig.board.readout().frames;
    rig.eval.regs.ReadReg(Alm_Mag1);
    EXPECT_EQ(rig.eval.regs.RegData, 0);
    EXPECT_EQ(rig.board.readout().frames, frames);
    rig.board.setChipPowered(true);
    rig.eval.regs.ReadReg(Alm_Mag1);
    EXPECT_EQ(rig.eval.regs.RegData, 0) << "never stored in flash";
    EXPECT_EQ(rig.board.readout().flashWrites, sim::model::Endurance);

    // The card: unplugged, a request on the card in use fails with its cause and the card is
    // gone from the bus; plugged back, a search finds it.
    rig.eval.settings.Interface = Settings::kUsbAdapter;
    rig.eval.usb.FindUsbBuffers();
    rig.eval.regs.ReadReg(Alm_Mag1); // the card is in use
    rig.board.setCardPlugged(false);
    rig.eval.regs.ReadReg(Alm_Mag1);
    EXPECT_FALSE(rig.eval.regs.LastTransferOk);
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "Error Writing SPI\nThe card at Ezusb-0 was unplugged.");
    rig.eval.usb.FindUsbBuffers();
    EXPECT_EQ(rig.eval.usb.UsbBufCount, 0);
    rig.board.setCardPlugged(true);
    rig.eval.usb.FindUsbBuffers();
    rig.eval.regs.ReadReg(Alm_Mag1);
    EXPECT_TRUE(rig.eval.regs.LastTransferOk);

    rig.board.setShortReplies(true);
    rig.eval.regs.ReadReg(Alm_Mag1);
    EXPECT_FALSE(rig.eval.regs.LastTransferOk);
}
