// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_test_support.h"

namespace clinora::sim {
namespace {

using test::shiftOutWrites;
using test::writeFrame;

// Bit-bangs a simulated chip through a simulated parallel port and checks that the port writes
// turn into the right frames and that answers come back on a status bit. The fixture runs each
// test at several base addresses and enables the port first, since without that the wire ignores
// everything. In the data byte bit 0 selects the chip, bit 1 is the clock and bit 2 is the
// inverted data line. A frame counts only when the select ends after exactly sixteen clocks, and
// an answer needs a command frame followed by a second cycle.
class SimParallelPortTest : public ::testing::TestWithParam<std::uint16_t> {
protected:
    void SetUp() override
    {
        std::string reason;
        // A fatal failure in SetUp skips the test body, so no test runs against a port that was
        // never enabled.
        ASSERT_TRUE(port.enable(base(), reason));
        EXPECT_TRUE(reason.empty());
    }
    std::uint16_t base() const { return GetParam(); }

    // All bytes go to the base address, the only one that drives the chip.
    void shiftOut(std::uint16_t frame)
    {
        for (std::uint8_t v : shiftOutWrites(frame))
            port.write(base(), v);
    }

    // The read cycle that follows a read command: 4, 5, then per bit 7, read the status, 5; then 0.
    std::uint16_t shiftIn(std::uint8_t address)
    {
        // The mask keeps bit 15 of the frame clear, and the low byte stays zero, as in the other
        // read commands.
        shiftOut(static_cast<std::uint16_t>((address & 0x7F) << 8));
        port.write(base(), 4);
        port.write(base(), 5);
        std::uint16_t word = 0;
        for (int position = 15; position >= 0; --position) {
            // The clock must rise before the status is read because the chip puts out each bit on
            // the rising edge. Bit 2 stays set throughout, so the chip receives an all-zero frame
            // meanwhile.
            port.write(base(), 7);
            // The status bit is inverted: a 0 here means that the chip sent a 1.
            if ((port.read(base() + 1) & 0x40) == 0)
                word |= static_cast<std::uint16_t>(1u << position);
            port.write(base(), 5);
        }
        // Dropping the select ends the cycle, and with it the frame. Without this write the next
        // command would not start cleanly.
        port.write(base(), 0);
        return word;
    }

    // The order matters: the chip is built on the clock and the wire on the chip.
    ManualClock clock{50.0};
    SimClinora chip{clock, 11, SimClinora::TimingRules::NotEnforced}; // the clock stands still
    SimParallelPortWire port{chip};
};

TEST(SimParallelPortSequence, ShiftOutWritesAreTheDocumentedSequence)
{
    const std::vector<std::uint8_t> w = shiftOutWrites(0x8000);
    // Two opening writes, four for each of the 16 bits and one closing write: 2 + 64 + 1 = 67.
    ASSERT_EQ(w.size(), 67u);
    // After 4 and 5, the first cell sends the 1 in bit 15: 3 and 1 have bit 2 clear because the
    // data line is inverted.
    const std::vector<std::uint8_t> head{4, 5, 7, 3, 1, 5};
    EXPECT_EQ(std::vector<std::uint8_t>(w.begin(), w.begin() + 6), head);
    for (int bit = 0; bit < 15; ++bit) {
        // The first cell ends at index 5, so cell 0 here covers 6 to 9 and cell 14 covers 62 to
        // 65. All of them send zeros, which keep bit 2 set.
        const std::vector<std::uint8_t> cell(w.begin() + 6 + 4 * bit, w.begin() + 10 + 4 * bit);
        EXPECT_EQ(cell, (std::vector<std::uint8_t>{7, 7, 5, 5}));
    }
    EXPECT_EQ(w.back(), 0);
}

TEST_P(SimParallelPortTest, WriteSequenceOfOneFrameBecomesOneFrame)
{
    for (std::uint16_t frame :
         {writeFrame(addr::AuxDac, 0xA5), writeFrame(addr::AuxDac + 1, 0x0C), writeFrame(addr::SmplPrd, 0x01),
          std::uint16_t{0x0A00}, std::uint16_t{0x0000}, std::uint16_t{0xFFFF}}) {
        // Emptying the log each time lets the next check demand exactly one frame for one
        // sequence.
        chip.clearFrameLog();
        shiftOut(frame);
        ASSERT_EQ(chip.frameLog().size(), 1u);
        EXPECT_EQ(chip.frameLog()[0].mosi, frame);
    }
    // The two byte writes, 0xA5 low and 0x0C high, combine to 0x0CA5, and the frames that follow
    // leave it alone.
    EXPECT_EQ(chip.peekRegister(addr::AuxDac), 0x0CA5);
    EXPECT_EQ(chip.peekRegister(addr::SmplPrd), 0x01);
    EXPECT_EQ(port.ignoredFrames(), 0u);
}

TEST_P(SimParallelPortTest, RegisterReadsBackThroughTheStatusBit)
{
    EXPECT_EQ(shiftIn(addr::ProductId), model::ProductId);
    EXPECT_EQ(shiftIn(addr::RevDay), model::RevDay);

    shiftOut(writeFrame(addr::AlmCtrl + 1, 0x8A));
    shiftOut(writeFrame(addr::AlmCtrl, 0x05));
    EXPECT_EQ(shiftIn(addr::AlmCtrl), 0x8A05);

    // The chip saw the command frame and then an all-zero frame.
    const auto& log = chip.frameLog();
    // Fatal, because the lines below index the log from its end.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].mosi, addr::AlmCtrl << 8);
    EXPECT_EQ(log.back().mosi, 0x0000);
    EXPECT_EQ(log.back().miso, 0x8A05);
}

TEST_P(SimParallelPortTest, OutputRegisterReadThroughTheWireMatchesTheChip)
{
    chip.setNoiseEnabled(false);
    chip.holdTilt(Axis::X, -7.5);
    const std::uint16_t word = shiftIn(addr::XinclOut);
    EXPECT_TRUE(word & 0x8000) << "new data";
    EXPECT_NEAR(test::inclDeg(word), -7.5, 0.051);
    // The clock has not moved, so the second read returns the same sample and differs only in bit
    // 15.
    EXPECT_EQ(shiftIn(addr::XinclOut), word & 0x7FFF) << "same sample, new-data bit cleared";
}

TEST_P(SimParallelPortTest, StatusBitSixIsTheChipOutputInverted)
{
    port.write(base(), 4);
    // A floating line counts as high, and the inversion turns that into 0.
    EXPECT_EQ(port.read(base() + 1), 0x00) << "not selected: the line floats high";
    // Ask for PRODUCT_ID (0x3F0A: bits 15 and 14 are 0, bit 13 is 1).
    shiftOut(static_cast<std::uint16_t>(addr::ProductId << 8));
    port.write(base(), 4);
    port.write(base(), 5);
    EXPECT_EQ(port.read(base() + 1), 0x00) << "selected, no rising edge yet: the line still floats high";
    // The expected status values are inverted: the two zero bits show as 0x40 and the one bit as
    // 0x00.
    const std::pair<const char*, std::uint8_t> bits[] = {{"bit 15", 0x40}, {"bit 14", 0x40}, {"bit 13", 0x00}};
    for (const auto& [bit, status] : bits) {
        port.write(base(), 7);
        EXPECT_EQ(port.read(base() + 1), status) << bit << " goes out on the rising edge";
        port.write(base(), 5);
        EXPECT_EQ(port.read(base() + 1), status) << bit << " is held through the falling edge";
    }
    EXPECT_EQ(port.read(base() + 2), 0xFF) << "nothing else is wired";
}

// A mode-1 chip changes its output on the rising edge: a reader that samples the line before it
// raises the clock sees every bit one cell late, behind the floating-high line.
TEST_P(SimParallelPortTest, ReadingBeforeTheClockRisesSeesEachBitOneCellLate)
{
    struct Case {
        const char* order;
        bool beforeRise;
        std::uint16_t word;
    };
    // Reading early takes the floating high as bit 15 and loses the last bit: 0x3F0A shifted right
    // is 0x1F85, and the extra top bit makes it 0x9F85.
    const Case cases[] = {{"after the rise", false, 0x3F0A}, {"before the rise", true, 0x9F85}};
    for (const Case& c : cases) {
        shiftOut(static_cast<std::uint16_t>(addr::ProductId << 8));
        port.write(base(), 4);
        port.write(base(), 5);
        std::uint16_t word = 0;
        for (int position = 15; position >= 0; --position) {
            // On the first pass no edge has occurred yet, so this reads the floating line and not
            // a data bit.
            if (c.beforeRise && (port.read(base() + 1) & 0x40) == 0)
                word |= static_cast<std::uint16_t>(1u << position);
            port.write(base(), 7);
            if (!c.beforeRise && (port.read(base() + 1) & 0x40) == 0)
                word |= static_cast<std::uint16_t>(1u << position);
            port.write(base(), 5);
        }
        port.write(base(), 0);
        EXPECT_EQ(word, c.word) << c.order;
    }
}

TEST_P(SimParallelPortTest, SelectCyclesWithoutSixteenClocksAreIgnored)
{
    // Covers no clocks, one clock, one short of a frame, one too many, and two frames' worth in a
    // single select, which must not count as two frames.
    for (int clocks : {0, 1, 15, 17, 32}) {
        const std::uint64_t frames = chip.frameCount();
        port.write(base(), 4);
        port.write(base(), 5);
        for (int i = 0; i < clocks; ++i) {
            // 3 and 1 keep the chip selected and toggle only the clock, with the data line sending
            // ones.
            port.write(base(), 3);
            port.write(base(), 1);
        }
        port.write(base(), 0);
        EXPECT_EQ(chip.frameCount(), frames) << clocks << " clocks";
    }
    EXPECT_EQ(port.ignoredFrames(), 5u);
    EXPECT_EQ(chip.peekRegister(addr::AuxDac), 0);
    // A pending answer survives an ignored cycle.
    shiftOut(static_cast<std::uint16_t>(addr::ProductId << 8));
    // A select with no clocks in between the question and the frame that collects its answer.
    port.write(base(), 5);
    port.write(base(), 0);
    shiftOut(0x0000);
    EXPECT_EQ(chip.frameLog().back().miso, model::ProductId);
}

TEST_P(SimParallelPortTest, WriteLogRecordsEveryWriteAndCanBeClearedAndSwitchedOff)
{
    // The counter already holds any earlier writes, so the final check works with differences from
    // this point.
    const std::uint64_t before = port.writeCount();
    // A write beside the base is logged too, though it does not drive the chip.
    port.write(base() + 1, 0x40);
    port.write(base(), 0);
    ASSERT_GE(port.writeLog().size(), 2u);
    EXPECT_EQ(port.writeLog()[port.writeLog().size() - 2].address, base() + 1);
    EXPECT_EQ(port.writeLog()[port.writeLog().size() - 2].value, 0x40);
    EXPECT_EQ(port.writeLog().back().address, base());

    port.clearWriteLog();
    shiftOut(writeFrame(addr::AvgCnt, 2));
    ASSERT_EQ(port.writeLog().size(), 67u);
    for (std::size_t i = 0; i < 67; ++i)
        EXPECT_EQ(port.writeLog()[i].value, shiftOutWrites(writeFrame(addr::AvgCnt, 2))[i]);

    port.clearWriteLog();
    port.setWriteLogEnabled(false);
    shiftOut(writeFrame(addr::AvgCnt, 3));
    EXPECT_TRUE(port.writeLog().empty());
    EXPECT_EQ(chip.peekRegister(addr::AvgCnt), 3) << "the wire works with the log off";
    // Two single writes and two sequences of 67. The last one counts although the log was off.
    EXPECT_EQ(port.writeCount(), before + 2 + 67 + 67);
}

TEST_P(SimParallelPortTest, WritesElsewhereDoNotReachTheChip)
{
    // A complete valid sequence is sent to each neighbouring address, so the address alone can be
    // the reason that the chip sees nothing.
    for (std::uint8_t v : shiftOutWrites(writeFrame(addr::AvgCnt, 1)))
        port.write(base() + 2, v);
    for (std::uint8_t v : shiftOutWrites(writeFrame(addr::AvgCnt, 1)))
        port.write(base() + 1, v);
    EXPECT_EQ(chip.frameCount(), 0u);
    EXPECT_EQ(chip.peekRegister(addr::AvgCnt), 8);
}

// Running everything at four bases shows that the wire works relative to the enabled base and has
// no fixed address.
INSTANTIATE_TEST_SUITE_P(SimBases, SimParallelPortTest, ::testing::Values(0x378, 0x278, 0x3BC, 0xE800));

// Has its own fixture because SimParallelPortTest enables the port in SetUp, which would defeat
// this check.
class SimParallelPortUnenabledTest : public ::testing::TestWithParam<std::uint16_t> {};

// Like a real port, the wire answers only where access was granted.
TEST_P(SimParallelPortUnenabledTest, BeforeAnEnableNothingReachesTheChip)
{
    ManualClock clock;
    SimClinora chip{clock, 1, SimClinora::TimingRules::NotEnforced};
    SimParallelPortWire port{chip};
    const std::uint16_t address = GetParam();
    port.write(static_cast<std::uint16_t>(address + 1), 0x40);
    for (std::uint8_t v : shiftOutWrites(writeFrame(addr::SmplPrd, 9)))
        port.write(address, v);
    EXPECT_FALSE(port.baseKnown());
    EXPECT_EQ(chip.frameCount(), 0u);
    EXPECT_NE(chip.peekRegister(addr::SmplPrd), 9);
    // Every read gives 0xFF before an enable, even at the status address, where an enabled port
    // shows 0x00 or 0x40.
    EXPECT_EQ(port.read(address), 0xFF);
    EXPECT_EQ(port.read(static_cast<std::uint16_t>(address + 1)), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(SimUnenabled, SimParallelPortUnenabledTest, ::testing::Values(0x378, 0x0, 0x2F8));

TEST(SimParallelPortEnable, EachEnableMovesTheChipToThatPortAndAlwaysSucceeds)
{
    ManualClock clock;
    SimClinora chip{clock, 1, SimClinora::TimingRules::NotEnforced};
    SimParallelPortWire port{chip};
    // Starts with text in it to show that a successful enable empties the string.
    std::string reason = "stale";
    EXPECT_TRUE(port.enable(0x278, reason));
    EXPECT_TRUE(reason.empty());
    EXPECT_EQ(port.base(), 0x278);
    EXPECT_TRUE(port.enable(0x378, reason));
    EXPECT_EQ(port.base(), 0x378);
    EXPECT_EQ(port.enableCount(), 2);
    // Sends a full valid write to the port that was given up. The setting must keep its power-on
    // value of 8, and the same bytes at the new port must then change it to 5.
    for (std::uint8_t v : shiftOutWrites(writeFrame(addr::AvgCnt, 5)))
        port.write(0x278, v);
    EXPECT_EQ(chip.peekRegister(addr::AvgCnt), 8) << "the old port no longer reaches the chip";
    for (std::uint8_t v : shiftOutWrites(writeFrame(addr::AvgCnt, 5)))
        port.write(0x378, v);
    EXPECT_EQ(chip.peekRegister(addr::AvgCnt), 5);
}

} // namespace
} // namespace clinora::sim
