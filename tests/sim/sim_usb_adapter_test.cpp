// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "sim/sim_clinora.h"
#include "sim/sim_usb_adapter.h"

using namespace clinora;
using namespace clinora::sim;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Sends raw command bytes through the simulated driver to a card wired to a simulated chip. Each
// command opens and closes its own handle, so a setting that a later command reads back must live
// in the card. Tests that need a failing request or a handle held open call the bus directly.
struct BusRig {
    BusRig() { bus.plug(0, card); }

    // Bulk write of `data` to pipe 0, then a read of `replyLength` bytes from pipe 1.
    Bytes command(Bytes data, std::size_t replyLength)
    {
        const auto h = bus.open(0);
        std::uint8_t pipe0[4] = {0, 0, 0, 0};
        std::uint8_t pipe1[4] = {1, 0, 0, 0};
        std::size_t n = 0;
        // The pipe number goes in the input buffer; the bytes to send travel in the output buffer,
        // even for a write.
        EXPECT_TRUE(bus.ioControl(h, EzUsbDriver::kBulkWrite, pipe0, data, n));
        Bytes reply(replyLength);
        // A command without a reply must skip the read, since a read with nothing waiting fails.
        if (replyLength > 0) {
            EXPECT_TRUE(bus.ioControl(h, EzUsbDriver::kBulkRead, pipe1, reply, n));
        }
        bus.close(h);
        return reply;
    }

    // Declaration order matters: the chip is built on the clock and the card on the chip's
    // address.
    ManualClock clock{5.0};
    SimClinora chip{clock, 3, SimClinora::TimingRules::NotEnforced}; // the clock stands still
    SimUsbCard card{&chip};
    SimUsbBus bus;
};

} // namespace

TEST(SimUsbCardTest, FirmwareKeepsDelayAndStaticBits)
{
    BusRig rig;
    EXPECT_EQ(rig.command({0}, 2), (Bytes{1, 5}));
    rig.command({11, 40}, 0);
    rig.command({12, 0x28}, 0);
    EXPECT_EQ(rig.command({1}, 2), (Bytes{40, 0x28}));
    // A delay of 0 is raised to 1.
    rig.command({11, 0}, 0);
    EXPECT_EQ(rig.card.wordDelay, 1);
}

TEST(SimUsbCardTest, TransferClocksWordsIntoTheChipOnChannel1Only)
{
    BusRig rig;
    // Without noise the peeked temperature stays equal to the word clocked out later.
    rig.chip.setNoiseEnabled(false);
    const std::uint16_t temp = rig.chip.peekRegister(addr::TempOut);
    // Channel 1, two words, high byte first. The chip answers a read command in the following
    // frame, so the temperature is in the second word, reply[2] and reply[3].
    const Bytes reply = rig.command({13, 1, 2, 0x0A, 0x00, 0x0A, 0x00}, 4);
    EXPECT_EQ(reply[2] << 8 | reply[3], temp);
    EXPECT_EQ(rig.card.framesOnChannel(1), (std::vector<std::uint16_t>{0x0A00, 0x0A00}));
    const std::uint64_t frames = rig.chip.frameCount();
    // Channel 2 reads back all ones and the chip's frame count stays put.
    EXPECT_EQ(rig.command({14, 2, 1, 0x0A, 0x00}, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(rig.chip.frameCount(), frames);
}

TEST(SimUsbCardTest, ReadWithNothingToSayTimesOut)
{
    BusRig rig;
    const auto h = rig.bus.open(0);
    std::uint8_t pipe1[4] = {1, 0, 0, 0};
    Bytes reply(2);
    std::size_t n = 0;
    EXPECT_FALSE(rig.bus.ioControl(h, EzUsbDriver::kBulkRead, pipe1, reply, n));
    rig.bus.close(h);
    EXPECT_FALSE(rig.bus.ioControl(h, EzUsbDriver::kGetPipeInfo, {}, reply, n)); // closed handle
}

TEST(SimUsbCardTest, PipeInformationLayout)
{
    BusRig rig;
    rig.card.pipe3PacketSize = 64;
    const auto h = rig.bus.open(0);
    // The 0xEE fill shows that the 0 expected for entry 4 was written by the request, not left
    // over.
    Bytes info(EzUsbDriver::kPipeInfoSize, 0xEE);
    std::size_t n = 0;
    ASSERT_TRUE(rig.bus.ioControl(h, EzUsbDriver::kGetPipeInfo, info, info, n));
    const auto entry = [&](int pipe) { return EzUsbDriver::pipeEntryOffset(pipe); };
    EXPECT_EQ(info[entry(0) + 2], 0x01); // commands: OUT
    EXPECT_EQ(info[entry(1) + 2], 0x81); // replies: IN
    // The packet size is stored low byte first.
    EXPECT_EQ(info[entry(3)] | info[entry(3) + 1] << 8, 64);
    EXPECT_EQ(info[entry(4) + 2], 0); // no fifth pipe
    rig.bus.close(h);
}

TEST(SimUsbCardTest, FaultsOnDemand)
{
    BusRig rig;
    rig.card.unplugAfterTransfers(2);
    int after = 0;
    rig.card.afterTransfer = [&after] { ++after; };
    rig.command({13, 1, 1, 0, 0}, 2);
    EXPECT_FALSE(rig.card.unplugged);
    // The second transfer still delivers its reply; command() checks both halves.
    rig.command({13, 1, 1, 0, 0}, 2);
    EXPECT_EQ(after, 2);
    // The third transfer finds the card gone.
    auto h = rig.bus.open(0);
    std::uint8_t pipe0[4] = {0, 0, 0, 0};
    Bytes transfer{13, 1, 1, 0, 0};
    std::size_t n = 0;
    EXPECT_FALSE(rig.bus.ioControl(h, EzUsbDriver::kBulkWrite, pipe0, transfer, n));
    rig.bus.close(h);
    EXPECT_TRUE(rig.card.unplugged);
    EXPECT_EQ(rig.bus.open(0), 0);

    rig.card.unplugged = false;
    // The failure is used up by one opening, so the next succeeds.
    rig.card.failNext(SimUsbCard::Request::Open);
    EXPECT_EQ(rig.bus.open(0), 0);
    h = rig.bus.open(0);
    EXPECT_GT(h, 0);
    rig.bus.close(h);
    // The handle held when the card vanished must be released too.
    EXPECT_EQ(rig.bus.openHandles(), 0u);
}

TEST(SimUsbCardTest, AReadTooShortForTheReplyLosesItAsOnARealEndpoint)
{
    BusRig rig;
    const auto h = rig.bus.open(0);
    std::uint8_t pipe0[4] = {0, 0, 0, 0};
    std::uint8_t pipe1[4] = {1, 0, 0, 0};
    std::size_t n = 0;
    Bytes revision{0};
    ASSERT_TRUE(rig.bus.ioControl(h, EzUsbDriver::kBulkWrite, pipe0, revision, n));
    Bytes one(1);
    // The reply has two bytes; a one-byte read fails and discards both, so only a fresh command
    // brings them back.
    EXPECT_FALSE(rig.bus.ioControl(h, EzUsbDriver::kBulkRead, pipe1, one, n));
    Bytes two(2);
    EXPECT_FALSE(rig.bus.ioControl(h, EzUsbDriver::kBulkRead, pipe1, two, n)) << "nothing left to read";
    ASSERT_TRUE(rig.bus.ioControl(h, EzUsbDriver::kBulkWrite, pipe0, revision, n));
    EXPECT_TRUE(rig.bus.ioControl(h, EzUsbDriver::kBulkRead, pipe1, two, n));
    EXPECT_EQ(two, (Bytes{1, 5}));
    rig.bus.close(h);
}
