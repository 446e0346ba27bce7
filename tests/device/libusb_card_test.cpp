// SPDX-License-Identifier: GPL-3.0-or-later
// The real LibusbEzUsbDriver, with the real libusb, against adapter cards emulated with umockdev:
// libusb enumerates the testbed's USB devices and moves their bulk traffic through usbfs requests,
// which the simulated card and chip answer. These tests run under umockdev-wrapper; each emulated
// request costs a fraction of a millisecond, so only what meets libusb and the kernel's interface
// is here; the adapter's command set is tested on the in-memory simulated bus.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "device/emulated_usb_card.h"
#include "platform/libusb_ezusb_driver.h"
#include "platform/recording_user_interface.h"
#include "sim/sim_clinora.h"
#include "sim/sim_usb_adapter.h"
#include "support/fakes.h"
#include "transport/usb_adapter.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Transfer = EmulatedUsbCard::Transfer;

constexpr std::uint16_t kOtherVendor = 0x046D;
constexpr std::uint8_t kCommandOut = 0x01;
constexpr std::uint8_t kReplyIn = 0x81;
// Short enough for a test that waits for a reply that never comes.
constexpr unsigned kTestTimeoutMs = 50;

std::vector<std::uint8_t> pipeNumber(std::uint8_t pipe)
{
    return {pipe, 0, 0, 0};
}

// The emulated bus, a chip on channel 1 of the adapter card `card`, and the program's driver and
// adapter over libusb. The testbed exists before libusb starts; devices added later reach libusb
// as arrivals.
struct LibusbCardRig : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(Testbed::underPreload()) << "run under umockdev-wrapper"; }

    LibusbEzUsbDriver& driver()
    {
        if (!driver_)
            driver_ = std::make_unique<LibusbEzUsbDriver>(kDefaultAdapterVendorId, LibusbCalls::real(), kTestTimeoutMs);
        return *driver_;
    }
    UsbAdapter& adapter()
    {
        if (!adapter_)
            adapter_ = std::make_unique<UsbAdapter>(driver(), ui);
        return *adapter_;
    }
    bool request(EzUsbDriver::Handle h, std::uint32_t code, std::vector<std::uint8_t> in, std::span<std::uint8_t> out,
                 std::size_t& returned)
    {
        return driver().ioControl(h, code, in, out, returned);
    }
    // The reply of a register read command sent twice, as a twin chip fed the same frames gives it.
    Bytes readReply(std::uint16_t command)
    {
        Bytes reply;
        for (int i = 0; i < 2; ++i) {
            const std::uint16_t word = twin.transferFrame(command);
            reply.push_back(static_cast<std::uint8_t>(word >> 8));
            reply.push_back(static_cast<std::uint8_t>(word));
        }
        return reply;
    }

    ManualClock clock{100.0};
    // The clock stands still: the chips do not judge the pauses.
    sim::SimClinora chip{clock, 5, sim::SimClinora::TimingRules::NotEnforced};
    sim::SimClinora twin{clock, 5, sim::SimClinora::TimingRules::NotEnforced};
    sim::SimUsbCard card{&chip};
    RecordingUserInterface ui;
    Testbed bed;
    std::unique_ptr<LibusbEzUsbDriver> driver_; // declared after the devices it talks to
    std::unique_ptr<UsbAdapter> adapter_;

    void TearDown() override
    {
        adapter_.reset();
        driver_.reset(); // closes its handles while the emulated devices still answer
    }
};

// One card at bus 1, address 5.
struct OneCardRig : LibusbCardRig {
    EmulatedUsbCard emulated{bed, card, 1, 5};
};

} // namespace

TEST_F(LibusbCardRig, FindsTheCardsAmongOtherDevicesNumberedInBusAndAddressOrder)
{
    sim::SimUsbCard mcp{nullptr, kDefaultAdapterVendorId, kProductMcp};
    mcp.pipe3PacketSize = 64; // a full-speed board
    mcp.revisionMajor = 2;
    mcp.revisionMinor = 1;
    mcp.strings[1] = "Clinora MCP Adapter";
    sim::SimUsbCard unknownProduct{nullptr, kDefaultAdapterVendorId, 0x1234};
    sim::SimUsbCard mouse{nullptr, kOtherVendor, 0xC077};
    sim::SimUsbCard lookalike{nullptr, kOtherVendor, kProductFifo4}; // another vendor's product number
    // Added out of order: the numbering follows bus and address, not arrival.
    EmulatedUsbCard fifo4Device{bed, card, 2, 3};
    EmulatedUsbCard mouseDevice{bed, mouse, 1, 2};
    EmulatedUsbCard mcpDevice{bed, mcp, 1, 9};
    EmulatedUsbCard unknownDevice{bed, unknownProduct, 1, 4};
    EmulatedUsbCard lookalikeDevice{bed, lookalike, 2, 1};

    adapter().FindUsbBuffers();

    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    EXPECT_EQ(adapter().UsbBufCount, 2);
    // Ezusb-0 is the vendor's device of another product: numbered, but not a card.
    EXPECT_FALSE(adapter().card(0).Present);
    EXPECT_EQ(adapter().card(0).DeviceName, "");
    const UsbCard& first = adapter().card(1);
    EXPECT_TRUE(first.Present);
    EXPECT_EQ(first.DeviceName, "Ezusb-1");
    EXPECT_EQ(first.BoardType, "MCP");
    EXPECT_EQ(first.Descriptor0, "Clinora MCP Adapter");
    EXPECT_EQ(first.Descriptor1, "FIFO4 SPI Bridge");
    EXPECT_FLOAT_EQ(first.DriverRev, 2.1f);
    EXPECT_EQ(first.Speed, "1.1");
    const UsbCard& second = adapter().card(2);
    EXPECT_TRUE(second.Present);
    EXPECT_EQ(second.DeviceName, "Ezusb-2");
    EXPECT_EQ(second.BoardType, "FIFO4");
    EXPECT_EQ(second.Descriptor0, "Clinora USB-SPI Adapter");
    EXPECT_FLOAT_EQ(second.DriverRev, 1.5f);
    EXPECT_EQ(second.Speed, "2");
    EXPECT_FALSE(adapter().card(3).Present);
    EXPECT_EQ(adapter().UsbBufIndex, 1);
    EXPECT_EQ(adapter().UsbBuf.BoardType, "MCP");

    // The firmware revision travelled as one command byte out and two bytes back.
    EXPECT_EQ(mcpDevice.transfers(), (std::vector<Transfer>{{kCommandOut, {0}, 0}, {kReplyIn, {2, 1}, 0}}));
    // Other vendors' devices are never opened; the vendor's other product is looked at, not claimed.
    EXPECT_EQ(mouseDevice.counts().opens, 0);
    EXPECT_EQ(lookalikeDevice.counts().opens, 0);
    EXPECT_GE(unknownDevice.counts().opens, 1);
    EXPECT_EQ(unknownDevice.counts().claims, 0);
    EXPECT_TRUE(unknownDevice.transfers().empty());
    for (const EmulatedUsbCard* d : {&fifo4Device, &mcpDevice, &unknownDevice})
        EXPECT_EQ(d->counts().refused, 0) << d->node();
    adapter_.reset();
    driver_.reset(); // before the devices go
}

TEST_F(LibusbCardRig, OnlyTheFirstFourDevicesOfTheVendorAreNumbered)
{
    const std::array<int, 5> addresses{10, 3, 12, 7, 5};
    std::array<sim::SimUsbCard, 5> cards;
    std::vector<std::unique_ptr<EmulatedUsbCard>> devices;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        cards[i].strings[2] = "Card at " + std::to_string(addresses[i]);
        devices.push_back(std::make_unique<EmulatedUsbCard>(bed, cards[i], 1, addresses[i]));
    }

    adapter().EnumUsbBuffers();

    EXPECT_EQ(adapter().UsbBufCount, 4);
    const std::array<const char*, 4> inOrder{"Card at 3", "Card at 5", "Card at 7", "Card at 10"};
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(adapter().card(n).Descriptor1, inOrder[static_cast<std::size_t>(n)]) << "Ezusb-" << n;
    EXPECT_EQ(devices[2]->counts().opens, 0) << "the card at address 12 is fifth";
    adapter_.reset();
    driver_.reset(); // before the devices go
}

TEST_F(OneCardRig, ReportsThePipesAndDescriptorsTheDeviceDeclares)
{
    const EzUsbDriver::Handle h = driver().open(0);
    ASSERT_GT(h, 0);

    std::array<std::uint8_t, EzUsbDriver::kPipeInfoSize> info{};
    std::size_t returned = 0;
    ASSERT_TRUE(request(h, EzUsbDriver::kGetPipeInfo, {}, info, returned));
    std::array<std::uint8_t, EzUsbDriver::kPipeInfoSize> declared{};
    card.pipeInfo(declared);
    EXPECT_EQ(info[12], 4) << "pipes";
    for (int p = 0; p < 4; ++p) {
        const std::size_t at = EzUsbDriver::pipeEntryOffset(p);
        EXPECT_EQ(Bytes(info.begin() + at, info.begin() + at + 3),
                  Bytes(declared.begin() + at, declared.begin() + at + 3))
            << "packet size and endpoint of pipe " << p;
        EXPECT_EQ(info[at + 4], 2) << "pipe " << p << " is bulk";
    }

    Bytes descriptor(EzUsbDriver::kDeviceDescriptorSize);
    ASSERT_TRUE(request(h, EzUsbDriver::kGetDeviceDescriptor, {}, descriptor, returned));
    Bytes expected(18);
    card.deviceDescriptor(expected);
    EXPECT_EQ(returned, 18u);
    EXPECT_EQ(Bytes(descriptor.begin(), descriptor.begin() + 18), expected);

    // String descriptors come as the device sends them, in its first language.
    Bytes text(64);
    ASSERT_TRUE(request(h, EzUsbDriver::kGetStringDescriptor, {2, 0, 0, 0, 27}, text, returned));
    Bytes raw(64);
    std::size_t rawLength = 0;
    ASSERT_TRUE(card.stringDescriptor(2, raw, rawLength));
    EXPECT_EQ(Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(returned)),
              Bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(rawLength)));
    card.removeString(2);
    EXPECT_FALSE(request(h, EzUsbDriver::kGetStringDescriptor, {2, 0, 0, 0, 27}, text, returned)) << "stalled";

    driver().close(h);
    EXPECT_EQ(emulated.counts().claims, 0) << "descriptors need no claim";
    EXPECT_EQ(emulated.counts().refused, 0);
}

TEST_F(OneCardRig, ClaimsInterfaceZeroOnceForTheBulkTrafficAndReleasesItOnClose)
{
    const EzUsbDriver::Handle h = driver().open(0);
    ASSERT_GT(h, 0);
    Bytes command{1};
    Bytes reply(2);
    std::size_t returned = 0;
    ASSERT_TRUE(request(h, EzUsbDriver::kBulkWrite, pipeNumber(0), command, returned));
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(emulated.counts().claims, 1);
    ASSERT_TRUE(request(h, EzUsbDriver::kBulkRead, pipeNumber(1), reply, returned));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(reply, (Bytes{card.wordDelay, card.staticBits}));
    EXPECT_EQ(emulated.counts().claims, 1);
    EXPECT_EQ(emulated.counts().releases, 0);
    driver().close(h);
    EXPECT_EQ(emulated.counts().releases, 1);
    EXPECT_EQ(emulated.counts().reattaches, 1) << "the interface is offered back to a kernel driver";

    const EzUsbDriver::Handle again = driver().open(0);
    ASSERT_GT(again, 0);
    driver().close(again);
    EXPECT_EQ(emulated.counts().claims, 1) << "an open without bulk traffic claims nothing";
    EXPECT_EQ(emulated.counts().releases, 1);
}

TEST_F(OneCardRig, CommandsAndRepliesCrossTheBusByteForByte)
{
    adapter().FindUsbBuffers();
    ASSERT_TRUE(adapter().UsbBuf.Present);
    emulated.clearTransfers();

    adapter().UsbSetWordDelay(40);
    adapter().UsbSetSpiBits(0x48);
    adapter().UsbReadSpiSetup();
    std::uint16_t word = 0;
    ASSERT_TRUE(adapter().readFrames(0x3600, word));

    const Bytes reply = readReply(0x3600);
    EXPECT_EQ(emulated.transfers(), (std::vector<Transfer>{
                                        {kCommandOut, {11, 40}, 0},
                                        {kCommandOut, {12, 0x48}, 0},
                                        {kCommandOut, {1}, 0},
                                        {kReplyIn, {40, 0x48}, 0},
                                        {kCommandOut, {13, 1, 2, 0x36, 0x00, 0x36, 0x00}, 0},
                                        {kReplyIn, reply, 0},
                                    }));
    EXPECT_EQ(word, reply[2] << 8 | reply[3]);
    EXPECT_EQ(word, chip.peekRegister(sim::addr::SmplPrd));
    EXPECT_EQ(card.wordDelay, 40);
    EXPECT_EQ(card.staticBits, 0x48);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(emulated.counts().refused, 0);
}

TEST_F(OneCardRig, AReplyThatNeverComesTimesOutAndLeavesTheNextExchangeUnharmed)
{
    const EzUsbDriver::Handle h = driver().open(0);
    ASSERT_GT(h, 0);
    Bytes reply(2);
    std::size_t returned = 99;
    EXPECT_FALSE(request(h, EzUsbDriver::kBulkRead, pipeNumber(1), reply, returned)) << "nothing was asked";
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(emulated.counts().discards, 1) << "the read was given up";
    EXPECT_EQ(driver().lastFailure(), "Card 1209:ED03 on bus 1, device 5 did not answer within 50 ms.");
    driver().forgetFailure();

    Bytes command{0};
    ASSERT_TRUE(request(h, EzUsbDriver::kBulkWrite, pipeNumber(0), command, returned));
    ASSERT_TRUE(request(h, EzUsbDriver::kBulkRead, pipeNumber(1), reply, returned));
    EXPECT_EQ(reply, (Bytes{1, 5}));
    driver().close(h);
    EXPECT_EQ(emulated.transfers(), (std::vector<Transfer>{
                                        {kReplyIn, {}, -ENOENT},
                                        {kCommandOut, {0}, 0},
                                        {kReplyIn, {1, 5}, 0},
                                    }));
}

class ShortReplyTest : public OneCardRig, public ::testing::WithParamInterface<std::size_t> {};

// A reply cut short arrives as it is; the register read that needed all of it fails, says so
// once, and the card is no longer ready.
TEST_P(ShortReplyTest, IsDeliveredAsItCameAndFailsTheRegisterRead)
{
    const std::size_t cut = GetParam();
    adapter().FindUsbBuffers();
    ASSERT_TRUE(adapter().UsbBuf.Present);
    emulated.clearTransfers();
    emulated.shortenNextReply(cut);

    std::uint16_t word = 0;
    EXPECT_FALSE(adapter().readFrames(0x3600, word));

    const Bytes full = readReply(0x3600);
    const std::vector<Transfer> seen = emulated.transfers();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (Transfer{kReplyIn, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), 0}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Error Reading SPI");
    EXPECT_FALSE(adapter().UsbBuf.Present);
}

INSTANTIATE_TEST_SUITE_P(Cut, ShortReplyTest, ::testing::Values(0u, 3u));

TEST_F(OneCardRig, AnUnpluggedCardFailsEveryRequestThenLeavesTheBusAndIsFoundWhenPluggedBackIn)
{
    adapter().FindUsbBuffers();
    ASSERT_TRUE(adapter().UsbBuf.Present);
    // A handle in the middle of its work: interface claimed, one exchange done.
    const EzUsbDriver::Handle h = driver().open(0);
    ASSERT_GT(h, 0);
    Bytes command{0};
    Bytes bytes{0, 0};
    Bytes text(64);
    std::size_t returned = 0;
    ASSERT_TRUE(request(h, EzUsbDriver::kBulkWrite, pipeNumber(0), command, returned));
    ASSERT_TRUE(request(h, EzUsbDriver::kBulkRead, pipeNumber(1), bytes, returned));

    emulated.unplug();
    const int before = emulated.counts().noDevice;
    EXPECT_FALSE(request(h, EzUsbDriver::kBulkWrite, pipeNumber(0), bytes, returned));
    EXPECT_EQ(emulated.counts().noDevice, before + 1);
    EXPECT_EQ(driver().lastErrorName(), "LIBUSB_ERROR_NO_DEVICE");
    driver().forgetFailure();
    EXPECT_FALSE(request(h, EzUsbDriver::kBulkRead, pipeNumber(1), bytes, returned));
    EXPECT_EQ(emulated.counts().noDevice, before + 2);
    EXPECT_EQ(driver().lastErrorName(), "LIBUSB_ERROR_NO_DEVICE");
    driver().forgetFailure();
    EXPECT_FALSE(request(h, EzUsbDriver::kGetStringDescriptor, {1, 0, 0, 0, 27}, text, returned));
    EXPECT_GT(emulated.counts().noDevice, before + 2);
    EXPECT_EQ(driver().lastErrorName(), "LIBUSB_ERROR_NO_DEVICE");
    EXPECT_EQ(emulated.counts().refused, emulated.counts().noDevice) << "refused for no other reason";
    std::uint16_t word = 0;
    EXPECT_FALSE(adapter().readFrames(0x3600, word));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Error Writing SPI\nCard 1209:ED03 on bus 1, device 5 was unplugged.");
    EXPECT_FALSE(adapter().UsbBuf.Present);
    driver().close(h);

    emulated.leaveBus();
    ui.messages.clear();
    adapter().FindUsbBuffers();
    EXPECT_EQ(adapter().UsbBufCount, 0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "No USB Buffers Found, Please Verify Setup and Restart");

    // Plugged back in, the card comes at a new address.
    card.unplugged = false;
    EmulatedUsbCard replugged{bed, card, 1, 6};
    ui.messages.clear();
    adapter().FindUsbBuffers();
    ASSERT_TRUE(adapter().UsbBuf.Present);
    EXPECT_EQ(adapter().UsbBuf.DeviceName, "Ezusb-0");
    replugged.clearTransfers();
    ASSERT_TRUE(adapter().readFrames(0x3600, word));
    EXPECT_EQ(word, chip.peekRegister(sim::addr::SmplPrd));
    EXPECT_EQ(replugged.transfers().size(), 2u);
    EXPECT_TRUE(ui.messages.empty());
    adapter_.reset();
    driver_.reset(); // before `replugged` goes
}
