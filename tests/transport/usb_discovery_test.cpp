// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/recording_user_interface.h"
#include "sim/sim_usb_adapter.h"
#include "transport/usb_adapter.h"

using namespace clinora;
using sim::SimUsbBus;
using sim::SimUsbCard;

namespace {

// Runs the search for USB cards against a simulated bus of four slots and checks which device is
// selected, what is recorded about it and which messages the user sees. Most tests build a fresh
// UsbRig, plug and alter cards, call FindUsbBuffers and then compare the count, the selected
// index, the card records and the message texts. The later tests leave the search out and call the
// open, string, bulk and packet size methods directly, closing the handles they obtain. Cards have
// to be in their final state before the search or the direct call that reads them.
constexpr const char* kNoCards = "No USB Buffers Found, Please Verify Setup and Restart";
constexpr const char* kNoValidCards = "No Valid USB Buffers Found, Please Verify Setup and Restart";
constexpr const char* kBoardInfo = "Error getting Board Info";

// Four device slots on a simulated bus; the test plugs what it needs.
struct UsbRig {
    // Declared first and so destroyed last: the bus works on these very objects, not on copies,
    // and they have to outlive it.
    std::array<SimUsbCard, 4> cards;
    SimUsbBus bus;
    RecordingUserInterface ui;
    // Built from bus and ui, so it has to stay below both; members are initialised in the order of
    // their declaration.
    UsbAdapter usb{bus, ui};

    // Returns the slot's own card, so a test can still change it after plugging and the search
    // sees the change. n must be 0 to 3, as the index is not checked.
    SimUsbCard& plug(int n)
    {
        bus.plug(n, cards[static_cast<std::size_t>(n)]);
        return cards[static_cast<std::size_t>(n)];
    }
    // Keeps the order in which the messages came, so comparing with a whole list also catches an
    // extra, missing or swapped one.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const auto& m : ui.messages)
            t.push_back(m.text);
        return t;
    }
};

} // namespace

TEST(UsbDiscoveryTest, NoDevicesAtAll)
{
    UsbRig rig;
    rig.usb.FindUsbBuffers();
    EXPECT_EQ(rig.usb.UsbBufCount, 0);
    // -1 stands for no selection, because 0 is a valid slot.
    EXPECT_EQ(rig.usb.UsbBufIndex, -1);
    EXPECT_FALSE(rig.usb.UsbBuf.Present);
    EXPECT_EQ(rig.texts(), std::vector<std::string>{kNoCards});
}

TEST(UsbDiscoveryTest, OneCardAtEzusb2IsSelectedWithItsIdentification)
{
    UsbRig rig;
    SimUsbCard& card = rig.plug(2);
    card.revisionMajor = 1;
    card.revisionMinor = 5;
    card.strings[1] = "Adapter A";
    card.strings[2] = "Bridge B";
    rig.usb.FindUsbBuffers();
    EXPECT_TRUE(rig.ui.messages.empty());
    EXPECT_EQ(rig.usb.UsbBufCount, 1);
    EXPECT_EQ(rig.usb.UsbBufIndex, 2);
    const UsbCard& b = rig.usb.UsbBuf;
    EXPECT_TRUE(b.Present);
    EXPECT_EQ(b.DeviceName, "Ezusb-2");
    EXPECT_EQ(b.DeviceNumber, 2);
    EXPECT_EQ(b.BoardType, "FIFO4");
    EXPECT_EQ(b.Descriptor0, "Adapter A");
    EXPECT_EQ(b.Descriptor1, "Bridge B");
    // Major 1 and minor 5 are joined to 1.5; the comparison allows for float rounding.
    EXPECT_FLOAT_EQ(b.DriverRev, 1.5f);
    // The packet size of pipe 3 is left at the simulated card's default of 512, and sizes above 64
    // are reported as "2".
    EXPECT_EQ(b.Speed, "2");
    for (int n : {0, 1, 3}) {
        // Slots without a device keep an empty record, name included, so a name is no sign that a
        // slot was merely tried.
        EXPECT_FALSE(rig.usb.card(n).Present);
        EXPECT_EQ(rig.usb.card(n).DeviceName, "");
    }
    EXPECT_EQ(rig.bus.openHandles(), 0u); // every handle closed again
}

TEST(UsbDiscoveryTest, BoardTypeFollowsVendorAndProduct)
{
    struct Case {
        std::uint16_t vendor, product;
        const char* board; // nullptr: not a card
    };
    // Vendor and product must both match: a known product under another vendor is refused just
    // like an unknown product.
    const Case cases[] = {
        {kDefaultAdapterVendorId, kProductFifo4, "FIFO4"},
        {kDefaultAdapterVendorId, kProductMcp, "MCP"},
        {kDefaultAdapterVendorId, 0x1234, nullptr},
        {0x04B5, kProductFifo4, nullptr},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so that messages and counts of the case before cannot leak in.
        UsbRig rig;
        SimUsbCard& card = rig.plug(0);
        card.vendorId = c.vendor;
        card.productId = c.product;
        rig.usb.FindUsbBuffers();
        if (c.board) {
            EXPECT_EQ(rig.usb.UsbBufCount, 1);
            EXPECT_EQ(rig.usb.UsbBuf.BoardType, c.board);
            EXPECT_TRUE(rig.ui.messages.empty());
        } else {
            // A foreign device is not even counted, so the user gets the same text as for an empty
            // bus, not the one about invalid cards.
            EXPECT_EQ(rig.usb.UsbBufCount, 0) << c.vendor << " " << c.product;
            EXPECT_EQ(rig.texts(), std::vector<std::string>{kNoCards}); // nothing of its own
        }
    }
}

TEST(UsbDiscoveryTest, VendorIdentifierCanBeChanged)
{
    UsbRig rig;
    rig.plug(1).vendorId = 0xABCD;
    rig.usb.AdapterVendorId = 0xABCD;
    rig.usb.FindUsbBuffers();
    EXPECT_EQ(rig.usb.UsbBufIndex, 1);
}

TEST(UsbDiscoveryTest, FirstUsableCardWinsAndOthersStayRecorded)
{
    UsbRig rig;
    rig.plug(1);
    // Both cards are usable. Slot 1 is selected because it comes first, yet the search goes on and
    // records slot 3, which gives the count of 2.
    rig.plug(3).productId = kProductMcp;
    rig.usb.FindUsbBuffers();
    EXPECT_EQ(rig.usb.UsbBufCount, 2);
    EXPECT_EQ(rig.usb.UsbBufIndex, 1);
    EXPECT_EQ(rig.usb.UsbBuf.DeviceName, "Ezusb-1");
    EXPECT_TRUE(rig.usb.UsbBuf3.Present);
    EXPECT_EQ(rig.usb.UsbBuf3.BoardType, "MCP");
}

TEST(UsbDiscoveryTest, SpeedFromPipe3PacketSize)
{
    struct Case {
        std::uint16_t packet;
        const char* speed;
    };
    // The boundary lies between 64 and 65: 64 still gives "1.1", 65 already "2". A size of 0 is no
    // speed at all but a failed identification, tested below.
    for (const Case c : {Case{512, "2"}, Case{64, "1.1"}, Case{8, "1.1"}, Case{65, "2"}}) {
        UsbRig rig;
        rig.plug(0).pipe3PacketSize = c.packet;
        rig.usb.FindUsbBuffers();
        EXPECT_EQ(rig.usb.UsbBuf.Speed, c.speed) << c.packet;
        EXPECT_TRUE(rig.ui.messages.empty());
    }
}

// A card that fails at any step of its identification is reported and not used.
TEST(UsbDiscoveryTest, FailingIdentificationStepDropsTheCard)
{
    using R = SimUsbCard::Request;
    struct Case {
        const char* what;
        void (*spoil)(SimUsbCard&);
    };
    // Each entry spoils one step that comes after the device was recognised by vendor and product,
    // which is why the count below stays at 1.
    const Case cases[] = {
        {"string 1 missing", [](SimUsbCard& c) { c.removeString(1); }},
        {"string 2 missing", [](SimUsbCard& c) { c.removeString(2); }},
        {"string request fails", [](SimUsbCard& c) { c.failNext(R::StringDescriptor); }},
        {"revision command not taken", [](SimUsbCard& c) { c.failNext(R::BulkWrite); }},
        {"revision reply missing", [](SimUsbCard& c) { c.failNext(R::BulkRead); }},
        {"pipe 3 packet size 0", [](SimUsbCard& c) { c.pipe3PacketSize = 0; }},
    };
    for (const Case& c : cases) {
        UsbRig rig;
        c.spoil(rig.plug(0));
        rig.usb.FindUsbBuffers();
        // Two messages in this order: one for the failing card, then the closing one, which speaks
        // of no valid cards because a card was found but none is usable.
        EXPECT_EQ(rig.texts(), (std::vector<std::string>{kBoardInfo, kNoValidCards})) << c.what;
        // The count includes the card that failed, so a count above 0 does not mean that a card is
        // selected; UsbBufIndex tells that.
        EXPECT_EQ(rig.usb.UsbBufCount, 1) << c.what;
        EXPECT_FALSE(rig.usb.UsbBuf0.Present) << c.what;
        EXPECT_FALSE(rig.usb.UsbBuf.Present) << c.what;
        EXPECT_EQ(rig.usb.UsbBufIndex, -1) << c.what;
        // The handle must be closed on the failure path too, whichever step broke off.
        EXPECT_EQ(rig.bus.openHandles(), 0u) << c.what;
    }
}

TEST(UsbDiscoveryTest, DevicesThatWillNotOpenOrDescribeThemselvesAreSkippedSilently)
{
    using R = SimUsbCard::Request;
    UsbRig rig;
    // These three fail before they are recognised as cards, so they are neither counted nor
    // reported, unlike a card that fails during identification.
    rig.plug(0).failNext(R::Open);
    rig.plug(1).failNext(R::DeviceDescriptor);
    rig.plug(2).unplugged = true;
    rig.plug(3);
    rig.usb.FindUsbBuffers();
    EXPECT_TRUE(rig.ui.messages.empty());
    EXPECT_EQ(rig.usb.UsbBufCount, 1);
    EXPECT_EQ(rig.usb.UsbBufIndex, 3);
}

TEST(UsbDiscoveryTest, BrokenCardBeforeAGoodOneStillLeavesTheGoodOne)
{
    UsbRig rig;
    rig.plug(0).removeString(1);
    rig.plug(2);
    rig.usb.FindUsbBuffers();
    // Only the broken card is reported; the closing message is left out because slot 2 turned out
    // usable.
    EXPECT_EQ(rig.texts(), std::vector<std::string>{kBoardInfo});
    EXPECT_EQ(rig.usb.UsbBufIndex, 2);
    EXPECT_TRUE(rig.usb.UsbBuf.Present);
}

TEST(UsbDiscoveryTest, StringDescriptorTakesTheLowByteOfEachUnit)
{
    UsbRig rig;
    // The length 10 is two header bytes plus two bytes for each of the four characters.
    rig.plug(0).strings[1] = "ABCD"; // a descriptor of length 10
    const auto h = rig.usb.OpenUsbDevice("Ezusb-0");
    ASSERT_GT(h, 0);
    EXPECT_EQ(rig.usb.GetStringDescriptor(h, 1), "ABCD");
    // "None" is the answer both for a string the card lacks and for a handle of 0, so callers get
    // a text and no error code.
    EXPECT_EQ(rig.usb.GetStringDescriptor(h, 7), "None");
    EXPECT_EQ(rig.usb.GetStringDescriptor(0, 1), "None");
    rig.usb.CloseUsbDevice(h);
}

TEST(UsbDiscoveryTest, OpenAcceptsOnlyTheFourDeviceNames)
{
    UsbRig rig;
    // All slots are filled, so a refusal below comes from the name and not from an empty slot.
    for (int n = 0; n < 4; ++n)
        rig.plug(n);
    // The name must match exactly, with regard to case and without extra digits or path parts; 0
    // is the result for no handle.
    for (const char* bad : {"Ezusb-4", "Ezusb-", "ezusb-0", "Ezusb-00", "../Ezusb-0", ""})
        EXPECT_EQ(rig.usb.OpenUsbDevice(bad), 0) << bad;
    const auto h = rig.usb.OpenUsbDevice("Ezusb-3");
    EXPECT_GT(h, 0);
    rig.usb.CloseUsbDevice(h);
}

TEST(UsbDiscoveryTest, BulkTransferFollowsThePipeDirection)
{
    UsbRig rig;
    SimUsbCard& card = rig.plug(0);
    std::array<std::uint8_t, 8> buffer{};
    std::int32_t length = 1;
    // A handle of 0 gives -2, which is distinct from the 1 of a successful transfer.
    EXPECT_EQ(rig.usb.BulkTransfer(0, 0, buffer, length), -2);

    const auto h = rig.usb.OpenUsbDevice("Ezusb-0");
    buffer[0] = 0; // firmware revision
    // length goes in as the number of bytes wanted and comes back as the number moved, so it is
    // set again before each transfer.
    length = 1;
    EXPECT_EQ(rig.usb.BulkTransfer(h, 0, buffer, length), 1);
    EXPECT_EQ(length, 1);
    ASSERT_EQ(card.commandLog.size(), 1u);
    EXPECT_EQ(card.commandLog[0], std::vector<std::uint8_t>{0});
    length = 2;
    // Pipe 1 reads the reply to the command just written to pipe 0: two bytes, major before minor.
    // The write has to come first, and one command yields one reply.
    EXPECT_EQ(rig.usb.BulkTransfer(h, 1, buffer, length), 1);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(buffer[0], card.revisionMajor);
    EXPECT_EQ(buffer[1], card.revisionMinor);
    // Nothing more to read: the read fails.
    length = 2;
    EXPECT_NE(rig.usb.BulkTransfer(h, 1, buffer, length), 1);
    EXPECT_EQ(rig.usb.GetMaxPacketSize(h, 3), 512);
    EXPECT_EQ(rig.usb.GetMaxPacketSize(0, 3), 0);
    rig.usb.CloseUsbDevice(h);
}
