// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <utility>

#include "chip/parallel_port_pins.h"
#include "chip/register_addresses.h"
#include "chip/spi_frame.h"
#include "platform/recording_user_interface.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "support/fakes.h"
#include "transport/parallel_port.h"
#include "transport/settings.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

struct PortRig {
    PortRig()
    {
        timer.markCalibrated(1);
        settings.PortAddress = 0x378;
        std::string reason;
        port.enablePortAccess(reason);
    }
    RecordingPort io;
    ManualClock clock;
    RecordingUserInterface ui;
    CountingLoop loop;
    DelayTimer timer{clock, ui, loop, false};
    Settings settings;
    ParallelPort port{io, timer, settings.PortAddress, ui};
};

} // namespace

TEST(SpiShiftOutTest, WritesSixtySevenPatternsThenIdles)
{
    PortRig rig;
    rig.port.SpiShiftOut(0x8000);
    std::vector<std::uint8_t> expected{4, 5, 7, 3, 1, 5};
    for (int i = 0; i < 15; ++i)
        expected.insert(expected.end(), {7, 7, 5, 5});
    expected.push_back(0);
    EXPECT_EQ(rig.io.dataWrites(0x378), expected);
    EXPECT_EQ(rig.io.writes.size(), 67u);
    EXPECT_EQ(rig.loop.spins, std::vector<std::int32_t>(10, 1)); // 0.1 ms idle after the frame
}

TEST(SpiShiftOutTest, PresentsEveryBitInverted)
{
    PortRig rig;
    rig.port.SpiShiftOut(0xB623);
    EXPECT_EQ(rig.io.dataWrites(0x378), frameWrites(0xB623));
}

TEST(SpiShiftInTest, StatusBitSixIsTheInvertedChipOutput)
{
    const std::pair<std::uint8_t, std::uint16_t> cases[] = {{0x00, 0xFFFF}, {0x40, 0x0000}, {0xBF, 0xFFFF}};
    for (auto [status, word] : cases) {
        PortRig rig;
        rig.io.statusScript = {status};
        EXPECT_EQ(rig.port.SpiShiftIn(0x0A), word);
    }
    PortRig rig;
    // 0x0A5C: a 1 bit reads as status 0.
    for (int bit = 15; bit >= 0; --bit)
        rig.io.statusScript.push_back(((0x0A5C >> bit) & 1) ? 0x00 : 0x40);
    EXPECT_EQ(rig.port.SpiShiftIn(0x0A), 0x0A5C);
}

TEST(SpiShiftInTest, ReadCyclePausesAfterEveryWrite)
{
    PortRig rig;
    rig.port.SpiShiftIn(0x02);
    // Command frame idle (10 units), then Delay(0) after writes 4 and 5 and after each of the
    // 32 clock writes, then the final 0.1 ms.
    std::vector<std::int32_t> expected(10, 1);
    expected.insert(expected.end(), 2 + 32, 40);
    expected.insert(expected.end(), 10, 1);
    EXPECT_EQ(rig.loop.spins, expected);
}

TEST(ParallelPortTest, InitWritesStatusThenData)
{
    PortRig rig;
    rig.port.InitParallelPort();
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected{{0x379, 0x40}, {0x378, 0}};
    EXPECT_EQ(rig.io.writes, expected);
}

TEST(ParallelPortTest, EnablingRecordsPortOpened)
{
    PortRig rig;
    rig.io.enabledAt.clear(); // the rig's own enabling
    std::string reason;
    EXPECT_TRUE(rig.port.enablePortAccess(reason));
    EXPECT_TRUE(rig.port.PortOpened);
    EXPECT_EQ(rig.io.enabledAt, std::vector<std::uint16_t>{0x378});
    rig.io.enableSucceeds = false;
    EXPECT_FALSE(rig.port.enablePortAccess(reason));
    EXPECT_FALSE(rig.port.PortOpened);
    EXPECT_FALSE(reason.empty());
}

// A port whose calls fail (the operating system refused them): the frame stops at the first
// failed call, the transfer fails, the user hears it once and the port is given back.
TEST(ParallelPortFailureTest, AFailedPortCallEndsTheFrameAndDropsThePort)
{
    struct Case {
        int callsBeforeFailure;
        bool read;
    };
    for (const Case c : {Case{0, false}, Case{10, false}, Case{66, false}, Case{70, false}, Case{67, true},
                         Case{75, true}, Case{100, true}}) {
        PortRig rig;
        rig.io.failAfter(c.callsBeforeFailure);
        std::uint16_t word = 0xABCD;
        const bool ok =
            c.read ? rig.port.readFrames(chip::readCommand(0x0A), word) : rig.port.writeFrames(0x8000, 0x8100);
        EXPECT_FALSE(ok) << c.callsBeforeFailure;
        if (c.read) {
            EXPECT_EQ(word, 0) << "no word from a failed read";
        }
        EXPECT_EQ(rig.io.writes.size() + rig.io.reads.size(), static_cast<std::size_t>(c.callsBeforeFailure));
        ASSERT_EQ(rig.ui.messages.size(), 1u);
        EXPECT_EQ(rig.ui.messages[0].text,
                  "The parallel port at 378h stopped answering.\nNo such device. Check the port card.");
        EXPECT_EQ(rig.io.releases, 1);
        EXPECT_FALSE(rig.port.PortOpened);
        EXPECT_FALSE(rig.port.usable());

        // Nothing more reaches the port (the recording port fails the test if it does), and
        // nothing more is said.
        EXPECT_FALSE(rig.port.writeFrames(0x8000, 0x8100));
        EXPECT_FALSE(rig.port.readFrames(chip::readCommand(0x0A), word));
        EXPECT_EQ(rig.ui.messages.size(), 1u);
        EXPECT_EQ(rig.io.releases, 1);

        // Enabled again, the port works and a later failure is said again.
        std::string reason;
        ASSERT_TRUE(rig.port.enablePortAccess(reason));
        EXPECT_TRUE(rig.port.writeFrames(0x8000, 0x8100));
        rig.io.failAfter(0);
        EXPECT_FALSE(rig.port.writeFrames(0x8000, 0x8100));
        EXPECT_EQ(rig.ui.messages.size(), 2u);
    }
}

// FFFFh and FFFEh leave no room for the port's registers below 10000h: the status register of
// FFFFh would be I/O address 0. No port call is made for them.
TEST(ParallelPortTest, ABaseAboveFFFDIsRefusedWithoutAPortCall)
{
    for (const auto& [address, shown] : {std::pair<std::int16_t, const char*>{-1, "FFFF"}, {-2, "FFFE"}}) {
        PortRig rig;
        rig.io.enabledAt.clear();
        rig.settings.PortAddress = address;
        std::string reason;
        EXPECT_FALSE(rig.port.enablePortAccess(reason));
        EXPECT_FALSE(rig.port.PortOpened);
        EXPECT_EQ(reason,
                  std::string("No parallel port can sit at ") + shown + "h: its registers would lie past FFFFh.");
        EXPECT_TRUE(rig.io.enabledAt.empty());
        // Nor where the system needs no enabling step.
        rig.port.AccessStepNeeded = false;
        EXPECT_FALSE(rig.port.usable());
        rig.port.InitParallelPort();
        EXPECT_FALSE(rig.port.writeFrames(0x8000, 0x8100));
        EXPECT_TRUE(rig.io.writes.empty());
        EXPECT_TRUE(rig.io.reads.empty());
    }
    PortRig rig;
    rig.settings.PortAddress = static_cast<std::int16_t>(0xFFFD);
    std::string reason;
    EXPECT_TRUE(rig.port.enablePortAccess(reason)) << "FFFDh..FFFFh still fit";
}

namespace {

// The simulated wire, telling at every status read whether the clock line was high.
class ClockAtReads final : public PortIo {
public:
    explicit ClockAtReads(PortIo& inner) : inner_(inner) {}
    bool enable(std::uint16_t base, std::string& reason) override { return inner_.enable(base, reason); }
    void write(std::uint16_t address, std::uint8_t value) override
    {
        if (address == 0x378)
            data_ = value;
        inner_.write(address, value);
    }
    std::uint8_t read(std::uint16_t address) override
    {
        if (address == 0x379)
            clockHigh.push_back((data_ & chip::lpt::kClock) != 0);
        return inner_.read(address);
    }
    const std::string& lastError() const override { return inner_.lastError(); }
    void release() override { inner_.release(); }

    std::vector<bool> clockHigh;

private:
    PortIo& inner_;
    std::uint8_t data_ = 0;
};

} // namespace

// The chip changes its output on the rising clock edge (SPI mode 1): the program reads the line
// only after it raised the clock, or it would read every bit one cell late (9F85 for 3F0A).
TEST(SpiShiftInTest, ReadsTheChipOutputAfterTheClockRises)
{
    ManualClock clock;
    sim::SimClinora chip{clock, 1, sim::SimClinora::TimingRules::NotEnforced};
    sim::SimParallelPortWire wire{chip};
    ClockAtReads io{wire};
    RecordingUserInterface ui;
    CountingLoop loop;
    DelayTimer timer{clock, ui, loop, false};
    timer.markCalibrated(1);
    Settings settings;
    settings.PortAddress = 0x378;
    ParallelPort port{io, timer, settings.PortAddress, ui};
    std::string reason;
    ASSERT_TRUE(port.enablePortAccess(reason));
    EXPECT_EQ(port.SpiShiftIn(chip::addr::ProductId), sim::model::ProductId);
    EXPECT_EQ(io.clockHigh, std::vector<bool>(16, true));
}
