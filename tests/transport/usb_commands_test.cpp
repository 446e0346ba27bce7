// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/recording_user_interface.h"
#include "sim/sim_usb_adapter.h"
#include "support/sim_rig.h"
#include "transport/usb_adapter.h"

using namespace clinora;
using namespace clinora::testing;
using sim::SimUsbCard;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One card at Ezusb-0, found and selected; logs cleared.
struct CardRig {
    CardRig()
    {
        bus.plug(0, card);
        usb.FindUsbBuffers();
        card.clearLog();
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const auto& m : ui.messages)
            t.push_back(m.text);
        return t;
    }
    SimUsbCard card;
    sim::SimUsbBus bus;
    RecordingUserInterface ui;
    UsbAdapter usb{bus, ui};
};

} // namespace

TEST(UsbCommandsTest, StartValues)
{
    CardRig rig;
    EXPECT_EQ(rig.usb.SpiChannel, 1);
    EXPECT_TRUE(rig.usb.SpiPolarityPos);
    EXPECT_EQ(rig.usb.SpiStaticBits, 0x78);
    EXPECT_EQ(rig.usb.SpiWordDelay, 25);
    EXPECT_EQ(rig.usb.SpiNumWords, 0);
    EXPECT_TRUE(rig.usb.StopLoop);
}

TEST(UsbCommandsTest, TransferSendsChannelCountAndWordsHighByteFirst)
{
    CardRig rig;
    rig.usb.SpiWriteWords[1] = 0xFFFF;
    rig.usb.SpiWriteWords[2] = 0x0A00;
    rig.usb.SpiWriteWords[3] = 0x12345; // only the low 16 bits travel
    rig.usb.SpiChannel = 3;
    rig.usb.UsbSpiTransfer(3);
    ASSERT_EQ(rig.card.commandLog.size(), 1u);
    EXPECT_EQ(rig.card.commandLog[0], (Bytes{13, 3, 3, 0xFF, 0xFF, 0x0A, 0x00, 0x23, 0x45}));
    EXPECT_EQ(rig.usb.SpiNumWords, 3);
    // Nothing on channel 3: the data line reads high.
    EXPECT_EQ(rig.usb.SpiReadWords[1], 0xFFFF);
    EXPECT_TRUE(rig.ui.messages.empty());
    EXPECT_EQ(rig.bus.openHandles(), 1u) << "the card in use stays open";
}

TEST(UsbCommandsTest, NegativePolarityUsesCommand14)
{
    CardRig rig;
    rig.usb.SpiPolarityPos = false;
    rig.usb.SpiWriteWords[1] = 0x0102;
    rig.usb.UsbSpiTransfer(1);
    ASSERT_EQ(rig.card.commandLog.size(), 1u);
    EXPECT_EQ(rig.card.commandLog[0], (Bytes{14, 1, 1, 0x01, 0x02}));
}

TEST(UsbCommandsTest, ChannelIsClampedAndStoredBack)
{
    struct Case {
        std::uint8_t channel, sent;
    };
    for (const Case c : {Case{0, 1}, Case{7, 5}, Case{5, 5}, Case{2, 2}}) {
        CardRig rig;
        rig.usb.SpiChannel = c.channel;
        rig.usb.UsbSpiTransfer(1);
        ASSERT_EQ(rig.card.commandLog.size(), 1u);
        EXPECT_EQ(rig.card.commandLog[0][1], c.sent);
        EXPECT_EQ(rig.usb.SpiChannel, c.sent);
    }
}

TEST(UsbCommandsTest, WordDelayOfZeroIsSentAsOne)
{
    CardRig rig;
    rig.usb.UsbSetWordDelay(0);
    EXPECT_EQ(rig.card.commandLog, (std::vector<Bytes>{{11, 1}}));
    EXPECT_EQ(rig.usb.SpiWordDelay, 1);
    EXPECT_EQ(rig.card.wordDelay, 1);
    rig.usb.UsbSetWordDelay(200);
    EXPECT_EQ(rig.card.wordDelay, 200);
}

TEST(UsbCommandsTest, StaticBitsAreSentAndKept)
{
    CardRig rig;
    rig.usb.UsbSetSpiBits(0x50);
    EXPECT_EQ(rig.card.commandLog, (std::vector<Bytes>{{12, 0x50}}));
    EXPECT_EQ(rig.usb.SpiStaticBits, 0x50);
    EXPECT_EQ(rig.card.staticBits, 0x50);
}

TEST(UsbCommandsTest, ReadSetupMasksTheStaticBits)
{
    CardRig rig;
    rig.card.wordDelay = 25;
    rig.card.staticBits = 0xFF;
    rig.usb.UsbReadSpiSetup();
    EXPECT_EQ(rig.card.commandLog, (std::vector<Bytes>{{1}}));
    EXPECT_EQ(rig.usb.SpiWordDelay, 25);
    EXPECT_EQ(rig.usb.SpiStaticBits, 0x78);
    EXPECT_TRUE(rig.ui.messages.empty());
}

TEST(UsbCommandsTest, WithoutACardNothingIsSentAndNothingChanges)
{
    CardRig rig;
    rig.usb.UsbBuf.Present = false;
    rig.usb.SpiReadWords[1] = 0x1111;
    rig.usb.SpiReadWords[2] = 0x2222;
    rig.usb.SpiWordDelay = 9;
    rig.usb.SpiChannel = 9;
    const int opensBefore = rig.bus.opens;
    rig.usb.UsbSpiTransfer(2);
    rig.usb.UsbReadSpiSetup();
    rig.usb.UsbSetWordDelay(4);
    rig.usb.UsbSetSpiBits(8);
    EXPECT_EQ(rig.card.requests, 0);
    EXPECT_EQ(rig.bus.opens, opensBefore);
    EXPECT_EQ(rig.usb.SpiReadWords[1], 0x1111);
    EXPECT_EQ(rig.usb.SpiReadWords[2], 0x2222);
    EXPECT_EQ(rig.usb.SpiWordDelay, 9);
    EXPECT_EQ(rig.usb.SpiChannel, 9);
    EXPECT_EQ(rig.usb.SpiStaticBits, 0x78);
    EXPECT_TRUE(rig.ui.messages.empty());
}

// Each command's failure: its message, the card dropped, the words of the last transfer kept.
TEST(UsbCommandsTest, FailuresReportAndDropTheCard)
{
    using R = SimUsbCard::Request;
    struct Case {
        const char* what;
        R failing;
        void (*run)(UsbAdapter&);
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"transfer write", R::BulkWrite, [](UsbAdapter& u) { u.UsbSpiTransfer(2); }, {"Error Writing SPI"}},
        {"transfer reply", R::BulkRead, [](UsbAdapter& u) { u.UsbSpiTransfer(2); }, {"Error Reading SPI"}},
        {"transfer open", R::Open, [](UsbAdapter& u) { u.UsbSpiTransfer(2); }, {"Error Writing SPI"}},
        {"delay", R::BulkWrite, [](UsbAdapter& u) { u.UsbSetWordDelay(5); }, {"Error Setting up SPI"}},
        {"bits", R::BulkWrite, [](UsbAdapter& u) { u.UsbSetSpiBits(8); }, {"Error Setting SPI Bits"}},
        {"read setup reply", R::BulkRead, [](UsbAdapter& u) { u.UsbReadSpiSetup(); }, {"Error Reading SPI"}},
        // The read-back is tried even when the command did not go out.
        {"read setup command",
         R::BulkWrite,
         [](UsbAdapter& u) { u.UsbReadSpiSetup(); },
         {"Error Setting up SPI", "Error Reading SPI"}},
    };
    for (const Case& c : cases) {
        CardRig rig;
        rig.usb.SpiReadWords[1] = 0xAAAA;
        rig.usb.SpiReadWords[2] = 0xBBBB;
        rig.card.failNext(c.failing);
        c.run(rig.usb);
        EXPECT_EQ(rig.texts(), c.messages) << c.what;
        EXPECT_FALSE(rig.usb.UsbBuf.Present) << c.what;
        EXPECT_EQ(rig.usb.SpiReadWords[1], 0xAAAA) << c.what;
        EXPECT_EQ(rig.usb.SpiReadWords[2], 0xBBBB) << c.what;
        EXPECT_EQ(rig.bus.openHandles(), 0u) << c.what;
    }
}

// ---- Register traffic over the adapter --------------------------------------------------------

namespace {

struct UsbRegisterRig : SimRig {
    UsbRegisterRig()
    {
        eval.settings.Interface = Settings::kUsbAdapter;
        eval.usb.FindUsbBuffers();
        card.clearLog();
    }
};

} // namespace

TEST(UsbRegisterRouteTest, ReadOfTempOutSendsTheCommandTwiceOnChannel1)
{
    UsbRegisterRig rig;
    rig.eval.usb.SpiChannel = 3;
    rig.eval.regs.ReadReg(Temp_Out);
    ASSERT_EQ(rig.card.commandLog.size(), 1u);
    EXPECT_EQ(rig.card.commandLog[0], (Bytes{13, 1, 2, 0x0A, 0x00, 0x0A, 0x00}));
    EXPECT_EQ(rig.eval.usb.SpiChannel, 1);
    EXPECT_TRUE(rig.eval.regs.LastTransferOk);
    const std::uint16_t expected = rig.chip.peekRegister(sim::addr::TempOut);
    EXPECT_EQ(rig.eval.regs.RegData, expected & 0x0FFF);
    EXPECT_NEAR(rig.eval.regs.RegValue, 25.0, 0.5);
    EXPECT_TRUE(rig.wire.writeLog().empty()); // nothing on the parallel port
}

TEST(UsbRegisterRouteTest, WritesReachTheChip)
{
    UsbRegisterRig rig;
    rig.eval.regs.WriteReg(Smpl_Prd, 0x0123);
    ASSERT_EQ(rig.card.commandLog.size(), 1u);
    EXPECT_EQ(rig.card.commandLog[0], (Bytes{13, 1, 2, 0xB7, 0x01, 0xB6, 0x23}));
    EXPECT_EQ(rig.chip.peekRegister(sim::addr::SmplPrd) & 0xFF, 0x23);
    EXPECT_TRUE(rig.eval.regs.LastTransferOk);
}

TEST(UsbRegisterRouteTest, ReadingsMatchTheParallelPort)
{
    UsbRegisterRig rig;
    rig.chip.holdTilt(sim::Axis::X, 10.0);
    rig.eval.regs.ReadReg(Xincl_Out);
    const double overUsb = rig.eval.regs.RegValue;
    rig.eval.settings.Interface = Settings::kParallelPort;
    rig.eval.port.InitParallelPort();
    rig.eval.regs.ReadReg(Xincl_Out);
    EXPECT_NEAR(overUsb, 10.0, 0.15);
    EXPECT_DOUBLE_EQ(rig.eval.regs.RegValue, overUsb);
}

TEST(UsbRegisterRouteTest, LostCardIsToldToTheCallerAndTheOldWordIsKept)
{
    UsbRegisterRig rig;
    rig.eval.regs.ReadReg(Temp_Out);
    const std::int32_t before = rig.eval.regs.RegData;
    rig.card.unplugged = true;
    rig.eval.regs.ReadReg(Supply);
    EXPECT_FALSE(rig.eval.regs.LastTransferOk);
    EXPECT_FALSE(rig.eval.usb.UsbBuf.Present);
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "Error Writing SPI");
    // Later reads send nothing and say so, without another message.
    rig.card.unplugged = false;
    rig.card.clearLog();
    rig.eval.regs.ReadReg(Temp_Out);
    EXPECT_FALSE(rig.eval.regs.LastTransferOk);
    EXPECT_EQ(rig.eval.regs.RegData, before);
    rig.eval.regs.WriteReg(Aux_DAC, 1);
    EXPECT_FALSE(rig.eval.regs.LastTransferOk);
    EXPECT_TRUE(rig.card.commandLog.empty());
    EXPECT_EQ(rig.ui.messages.size(), 1u);
}

// ---- The card in use stays open ---------------------------------------------------------------

TEST(UsbCardHandleTest, OneOpenServesEveryRequestUntilTheCardIsLetGo)
{
    CardRig rig;
    const int opensBefore = rig.bus.opens;
    for (int i = 0; i < 5; ++i) {
        std::uint16_t word = 0;
        ASSERT_TRUE(rig.usb.readFrames(0x0A00, word));
        ASSERT_TRUE(rig.usb.writeFrames(0xB623, 0xB700));
    }
    rig.usb.UsbSetWordDelay(4);
    rig.usb.UsbReadSpiSetup();
    EXPECT_EQ(rig.bus.opens, opensBefore + 1);
    EXPECT_EQ(rig.bus.openHandles(), 1u);
    EXPECT_TRUE(rig.usb.cardHeldOpen());

    rig.usb.releaseCard();
    EXPECT_EQ(rig.bus.openHandles(), 0u);
    rig.usb.UsbSpiTransfer(1);
    EXPECT_EQ(rig.bus.opens, opensBefore + 2) << "the next request opens it again";
}

TEST(UsbCardHandleTest, ChoosingAnotherCardReleasesTheFirst)
{
    CardRig rig;
    SimUsbCard second;
    rig.bus.plug(1, second);
    rig.usb.FindUsbBuffers();
    rig.usb.UsbSpiTransfer(1);
    ASSERT_EQ(rig.bus.openHandles(), 1u);
    second.clearLog();
    rig.usb.UsbBuf = rig.usb.card(1);
    rig.usb.UsbSpiTransfer(1);
    EXPECT_EQ(rig.bus.openHandles(), 1u);
    EXPECT_EQ(second.commandLog.size(), 1u);
}

TEST(UsbCardHandleTest, TheProgramsEndReleasesTheCard)
{
    SimUsbCard card;
    sim::SimUsbBus bus;
    bus.plug(0, card);
    RecordingUserInterface ui;
    {
        UsbAdapter usb{bus, ui};
        usb.FindUsbBuffers();
        usb.UsbSpiTransfer(1);
        ASSERT_EQ(bus.openHandles(), 1u);
    }
    EXPECT_EQ(bus.openHandles(), 0u);
}

TEST(UsbCardHandleTest, ASearchAsksTheCardInUseThroughItsHandleAndStillSeesEveryCard)
{
    CardRig rig;
    SimUsbCard second;
    rig.bus.plug(2, second);
    rig.usb.UsbSpiTransfer(1);
    const int opensBefore = rig.bus.opens;
    rig.usb.FindUsbBuffers();
    EXPECT_EQ(rig.bus.opens, opensBefore + 3) << "devices 1, 2 and 3; not the card in use";
    EXPECT_TRUE(rig.usb.card(0).Present);
    EXPECT_TRUE(rig.usb.card(2).Present);
    EXPECT_EQ(rig.usb.UsbBufCount, 2);
    EXPECT_EQ(rig.bus.openHandles(), 1u);

    // A held handle that no longer answers (the card was plugged out and in again) is let go and
    // the card opened afresh, so the search still finds it.
    rig.card.failNext(SimUsbCard::Request::DeviceDescriptor);
    rig.usb.FindUsbBuffers();
    EXPECT_TRUE(rig.usb.card(0).Present);
    EXPECT_EQ(rig.usb.UsbBufCount, 2);
    EXPECT_TRUE(rig.ui.messages.empty());
}

namespace {

// The card's pipe information with the direction of one pipe turned round.
class TurnedPipe final : public EzUsbDriver {
public:
    TurnedPipe(EzUsbDriver& inner, int pipe) : inner_(inner), pipe_(pipe) {}
    Handle open(int number) override { return inner_.open(number); }
    void close(Handle h) override { inner_.close(h); }
    bool ioControl(Handle h, std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                   std::size_t& returned) override
    {
        const bool ok = inner_.ioControl(h, code, in, out, returned);
        if (ok && code == kGetPipeInfo && turned)
            out[pipeEntryOffset(pipe_) + 2] ^= 0x80;
        return ok;
    }
    bool turned = false;

private:
    EzUsbDriver& inner_;
    int pipe_;
};

} // namespace

// A reply can only come in on an IN pipe and a command go out on an OUT pipe: a card whose pipe
// runs the other way fails the transfer instead of "reading" the program's own zeros.
TEST(UsbCommandsTest, APipeRunningTheWrongWayFailsTheTransfer)
{
    for (const int pipe : {0, 1}) {
        SimUsbCard card;
        sim::SimUsbBus bus;
        bus.plug(0, card);
        TurnedPipe driver(bus, pipe);
        RecordingUserInterface ui;
        UsbAdapter usb(driver, ui);
        usb.FindUsbBuffers();
        ASSERT_TRUE(usb.UsbBuf.Present);
        driver.turned = true;
        usb.SpiReadWords[1] = usb.SpiReadWords[2] = 0x1234;
        usb.SpiWriteWords[1] = usb.SpiWriteWords[2] = 0x0A00;
        usb.UsbSpiTransfer(2);
        ASSERT_EQ(ui.messages.size(), 1u) << pipe;
        EXPECT_EQ(ui.messages[0].text, pipe == 0 ? "Error Writing SPI" : "Error Reading SPI");
        EXPECT_FALSE(usb.UsbBuf.Present);
        EXPECT_EQ(usb.SpiReadWords[1], 0x1234);
        EXPECT_EQ(usb.SpiReadWords[2], 0x1234);
    }
}
