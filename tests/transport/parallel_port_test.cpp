#include <gtest/gtest.h>

#include "platform/recording_user_interface.h"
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
    ParallelPort port{io, timer, settings.PortAddress};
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
    EXPECT_EQ(rig.loop.spins, std::vector<std::int32_t>(10, 1));   // 0.1 ms idle after the frame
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
    rig.io.enabledAt.clear();   // the rig's own enabling
    std::string reason;
    EXPECT_TRUE(rig.port.enablePortAccess(reason));
    EXPECT_TRUE(rig.port.PortOpened);
    EXPECT_EQ(rig.io.enabledAt, std::vector<std::uint16_t>{0x378});
    rig.io.enableSucceeds = false;
    EXPECT_FALSE(rig.port.enablePortAccess(reason));
    EXPECT_FALSE(rig.port.PortOpened);
    EXPECT_FALSE(reason.empty());
}
