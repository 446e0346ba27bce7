// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "support/sim_rig.h"
#include "support/widgets.h"
#include "windows/frm_usb_debug.h"

using namespace clinora;
using namespace clinora::testing;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Drives the USB card setup window against a simulated card and checks both sides of each action:
// what the widgets and message list show, and which command bytes reach the card. Each test builds
// its own rig, changes boxes or radio buttons, clicks or calls a handler, then compares the card's
// log, the settings in eval.usb and the texts on screen. The first byte of a logged command tells
// them apart: 11 carries the delay, 12 the static bits, 13 a manual transfer, and 1 is the
// read-back. Loop tests act from a callback inside a transfer, because the click that starts a
// loop returns only when the loop has ended.
constexpr const char* kNoCard = "Please Select a Buffer first";

// Callers use the returned pointer directly, so the name must match an existing control of type T.
template <class T>
T* child(const QWidget& w, const QString& name)
{
    return findControl<T>(w, name);
}

QLineEdit* box(const QWidget& w, const QString& name)
{
    return child<QLineEdit>(w, name);
}
QPushButton* button(const QWidget& w, const char* name)
{
    return child<QPushButton>(w, QString::fromLatin1(name));
}
// The index is the CS number, 2 to 5, not a bit position: box i stands for bit i + 1, so CS2 is
// 0x08 and CS5 is 0x40.
QCheckBox* staticBit(const QWidget& w, int i)
{
    return child<QCheckBox>(w, QStringLiteral("chkStaticBits_%1").arg(i));
}

// The setup window over the simulated card at Ezusb-0, activated.
struct DebugRig : SimRig {
    DebugRig()
    {
        // Activation itself talks to the card, so the log and messages are cleared afterwards. The
        // tests can then compare the whole log with just the commands they caused.
        window.Form_Activate();
        card.clearLog();
        ui.messages.clear();
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const auto& m : ui.messages)
            t.push_back(m.text);
        return t;
    }
    // Fills the write boxes from number 1 upwards and leaves those past the end of the list as
    // they were. The count is set separately as text, so it can disagree with the number of words
    // or not be a number.
    void setWords(std::initializer_list<const char*> words, const char* count)
    {
        int i = 1;
        for (const char* w : words)
            box(window, QStringLiteral("txtWriteSpi_%1").arg(i++))->setText(QString::fromLatin1(w));
        box(window, "txtNumWords")->setText(QString::fromLatin1(count));
    }
    // Built after the SimRig base, whose eval it takes, and destroyed before it.
    frmUSBdebug window{eval, nullptr};
};

// The window with its card taken away after activation.
struct NoCardRig : DebugRig {
    // Only the flag changes here. The window has already been activated with a card, so its
    // controls can still be clicked and the handlers must notice the missing card themselves.
    NoCardRig() { eval.usb.UsbBuf.Present = false; }
};

} // namespace

TEST(UsbDebugWindowTest, CaptionsAndInitialTexts)
{
    SimRig rig;
    frmUSBdebug w(rig.eval, nullptr);
    EXPECT_EQ(w.windowTitle(), "USB SPI Card Setup");
    EXPECT_EQ(child<QGroupBox>(w, "frameManual")->title(), "Manual Setup");
    EXPECT_EQ(child<QGroupBox>(w, "frameSPIsetup")->title(), "SPI Setup");
    EXPECT_EQ(box(w, "txtLoopDelay")->text(), "10");
    EXPECT_EQ(box(w, "txtNumWords")->text(), "1");
    EXPECT_EQ(box(w, "txtWriteSpi_16")->text(), "0");
    EXPECT_EQ(box(w, "txtReadSpi_1")->text(), "");
    EXPECT_EQ(button(w, "cmdPolarity")->text(), "Pos");
    EXPECT_EQ(button(w, "cmdLoop")->text(), "Loop");
    EXPECT_EQ(button(w, "cmdSetSpiBits")->text(), "Set Bits");
    for (int i = 2; i <= 5; ++i)
        EXPECT_EQ(staticBit(w, i)->text(), QStringLiteral("CS%1").arg(i));
}

TEST(UsbDebugWindowTest, ActivationChoosesTheCardSendsAndReadsBackTheSettings)
{
    SimRig rig;
    // Drops traffic from building the rig, so the log starts with the window's own.
    rig.card.clearLog();
    frmUSBdebug w(rig.eval, nullptr);
    w.Form_Activate();
    EXPECT_TRUE(child<QRadioButton>(w, "optUsbPort_0")->isChecked());
    EXPECT_EQ(box(w, "txtUsbPort_0")->text(), "FIFO4 - 0");
    EXPECT_EQ(box(w, "txtUsbPort_1")->text(), "None");
    EXPECT_EQ(box(w, "txtDescript1_0")->text(), QString::fromStdString(rig.card.strings[2]));
    EXPECT_TRUE(child<QGroupBox>(w, "frameSPIsetup")->isEnabled());
    EXPECT_TRUE(child<QGroupBox>(w, "frameManual")->isEnabled());
    EXPECT_TRUE(child<QRadioButton>(w, "optSpiChan_1")->isChecked());
    // Bits, then delay, then both read back (twice: delay box, then check boxes).
    const auto& log = rig.card.commandLog;
    // Must stop the test if it fails, since log.end() - 4 on a shorter log would be an invalid
    // iterator. Only the last four entries are compared, which leaves room for earlier ones.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<Bytes>(log.end() - 4, log.end()), (std::vector<Bytes>{{12, 0x78}, {11, 25}, {1}, {1}}));
    EXPECT_EQ(box(w, "txtLoopDelay")->text(), "25");
    for (int i = 2; i <= 5; ++i)
        EXPECT_TRUE(staticBit(w, i)->isChecked());
    EXPECT_TRUE(rig.ui.messages.empty());
}

TEST(UsbDebugWindowTest, StaticBitsReadBackTickTheirBoxes)
{
    struct Case {
        std::uint8_t bits;
        std::array<bool, 4> ticked; // CS2..CS5
    };
    // The single-bit rows tie each box to its own bit. 0x87 is the complement of 0x78, so it shows
    // that the other four bits tick nothing and that boxes ticked by activation are cleared again.
    const Case cases[] = {{0x78, {true, true, true, true}},    {0x10, {false, true, false, false}},
                          {0x20, {false, false, true, false}}, {0x40, {false, false, false, true}},
                          {0x08, {true, false, false, false}}, {0x87, {false, false, false, false}}};
    for (const Case& c : cases) {
        DebugRig rig;
        rig.card.staticBits = c.bits;
        button(rig.window, "cmdReadBits")->click();
        for (int i = 2; i <= 5; ++i)
            EXPECT_EQ(staticBit(rig.window, i)->isChecked(), c.ticked[static_cast<std::size_t>(i - 2)]) << int(c.bits);
    }
}

TEST(UsbDebugWindowTest, SetBitsSendsTheTickedBoxes)
{
    DebugRig rig;
    // Activation left all four boxes ticked. With CS3 and CS5 remaining, the byte is 0x10 + 0x40 =
    // 80, and the same value must be kept in SpiStaticBits.
    staticBit(rig.window, 2)->setChecked(false);
    staticBit(rig.window, 3)->setChecked(true);
    staticBit(rig.window, 4)->setChecked(false);
    staticBit(rig.window, 5)->setChecked(true);
    button(rig.window, "cmdSetSpiBits")->click();
    EXPECT_EQ(rig.card.commandLog, (std::vector<Bytes>{{12, 80}}));
    EXPECT_EQ(rig.eval.usb.SpiStaticBits, 80);
}

TEST(UsbDebugWindowTest, FailedSetBitsFallsBackToNone)
{
    DebugRig rig;
    rig.card.failNext(sim::SimUsbCard::Request::BulkWrite);
    button(rig.window, "cmdSetSpiBits")->click();
    EXPECT_EQ(rig.texts(), std::vector<std::string>{"Error Setting SPI Bits"});
    // Option 4 is the "None" choice; selecting it goes together with both group boxes being
    // disabled.
    EXPECT_TRUE(child<QRadioButton>(rig.window, "optUsbPort_4")->isChecked());
    EXPECT_FALSE(child<QGroupBox>(rig.window, "frameSPIsetup")->isEnabled());
    EXPECT_FALSE(child<QGroupBox>(rig.window, "frameManual")->isEnabled());
}

TEST(UsbDebugWindowTest, DelayTypedAndEnteredIsRoundedAndClamped)
{
    struct Case {
        const char* typed;
        std::uint8_t sent;
    };
    // Halves go to the even neighbour: 7.5 gives 8 but 2.5 gives 2. Text is read up to the first
    // character that is not part of a number, so "40us" is 40, while "" and "abc" count as 0 and
    // are raised to 1. The upper limit is 255, the largest value the single delay byte can hold.
    for (const Case c : {Case{"0", 1}, Case{"300", 255}, Case{"7.5", 8}, Case{"2.5", 2}, Case{"", 1}, Case{"abc", 1},
                         Case{"40us", 40}, Case{"-5", 1}, Case{"1e9", 255}}) {
        DebugRig rig;
        QLineEdit* delay = box(rig.window, "txtLoopDelay");
        delay->setText(QString::fromLatin1(c.typed));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers the event before returning and does not take ownership, so a stack
        // event is fine and the log can be checked at once.
        QCoreApplication::sendEvent(delay, &enter);
        EXPECT_EQ(rig.card.commandLog, (std::vector<Bytes>{{11, c.sent}})) << c.typed;
        EXPECT_EQ(rig.eval.usb.SpiWordDelay, c.sent);
        EXPECT_EQ(delay->text(), QString::number(c.sent));
    }
}

TEST(UsbDebugWindowTest, OtherKeysInTheDelayBoxSendNothing)
{
    DebugRig rig;
    rig.window.txtLoopDelay_KeyDown(65);
    EXPECT_TRUE(rig.card.commandLog.empty());
}

TEST(UsbDebugWindowTest, ChannelAndPolarityChangeOnlyTheSettings)
{
    DebugRig rig;
    child<QRadioButton>(rig.window, "optSpiChan_3")->click();
    EXPECT_EQ(rig.eval.usb.SpiChannel, 3);
    QPushButton* polarity = button(rig.window, "cmdPolarity");
    polarity->click();
    EXPECT_EQ(polarity->text(), "Neg");
    EXPECT_FALSE(rig.eval.usb.SpiPolarityPos);
    polarity->click();
    EXPECT_EQ(polarity->text(), "Pos");
    EXPECT_TRUE(rig.eval.usb.SpiPolarityPos);
    EXPECT_TRUE(rig.card.commandLog.empty());
    EXPECT_EQ(rig.card.requests, 0);
}

TEST(UsbDebugWindowTest, WithoutACardEveryRequestAsksForOne)
{
    struct Case {
        void (*act)(frmUSBdebug&);
        // "99" is typed before the action. Actions that refresh the box replace it with the 25 set
        // during activation, and the others leave it alone.
        const char* delayShown; // the read-backs and Enter show the delay kept in the program
    };
    const Case cases[] = {
        {[](frmUSBdebug& w) { button(w, "cmdReadBits")->click(); }, "25"},
        {[](frmUSBdebug& w) { button(w, "cmdReadDelay")->click(); }, "25"},
        {[](frmUSBdebug& w) { w.txtLoopDelay_KeyDown(13); }, "25"},
        {[](frmUSBdebug& w) { button(w, "cmdSetSpiBits")->click(); }, "99"},
        {[](frmUSBdebug& w) { button(w, "cmdWriteSpi")->click(); }, "99"},
    };
    for (const Case& c : cases) {
        NoCardRig rig;
        box(rig.window, "txtLoopDelay")->setText("99");
        c.act(rig.window);
        // Comparing the whole list also proves that the message appears just once per action.
        EXPECT_EQ(rig.texts(), std::vector<std::string>{kNoCard});
        EXPECT_EQ(rig.card.requests, 0);
        EXPECT_EQ(box(rig.window, "txtLoopDelay")->text(), c.delayShown);
    }
}

// ---- Manual transfers -------------------------------------------------------------------------

TEST(UsbManualTransferTest, WordsAreConvertedSentAndShown)
{
    DebugRig rig;
    rig.timingRulesKept = false; // manual transfers send whatever the user chose
    // Boxes 5 and 9 lie beyond the three words sent, so this old text must be gone after the
    // transfer.
    box(rig.window, "txtWriteSpi_5")->setText("77");
    box(rig.window, "txtReadSpi_9")->setText("old");
    child<QRadioButton>(rig.window, "optSpiChan_2")->click();
    rig.setWords({"1234", "abcd", ""}, "3");
    button(rig.window, "cmdWriteSpi")->click();
    // After 13 come the channel, the word count and then each word with its high byte first:
    // "1234" becomes 0x12, 0x34. The empty third box is sent as 0 and afterwards shows "0".
    EXPECT_EQ(rig.card.commandLog, (std::vector<Bytes>{{13, 2, 3, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x00}}));
    EXPECT_EQ(box(rig.window, "txtWriteSpi_1")->text(), "1234");
    EXPECT_EQ(box(rig.window, "txtWriteSpi_2")->text(), "ABCD");
    EXPECT_EQ(box(rig.window, "txtWriteSpi_3")->text(), "0");
    for (int i = 4; i <= 16; ++i)
        EXPECT_EQ(box(rig.window, QStringLiteral("txtWriteSpi_%1").arg(i))->text(), "") << i;
    EXPECT_EQ(box(rig.window, "txtReadSpi_1")->text(), "FFFF"); // nothing on channel 2
    EXPECT_EQ(box(rig.window, "txtReadSpi_9")->text(), "");
}

TEST(UsbManualTransferTest, WordCountIsRoundedAndKeptWithin1To16)
{
    struct Case {
        const char* typed;
        int count;
    };
    // Rounding is half to even here too, so 2.5 gives 2 and 3.5 gives 4. The count is byte 2 of
    // the command, and the corrected number is written back to the box.
    for (const Case c : {Case{"0", 1}, Case{"17", 16}, Case{"2.5", 2}, Case{"3.5", 4}, Case{"x", 1}, Case{"-3", 1}}) {
        DebugRig rig;
        rig.timingRulesKept = false; // manual transfers send whatever the user chose
        rig.setWords({}, c.typed);
        button(rig.window, "cmdWriteSpi")->click();
        ASSERT_EQ(rig.card.commandLog.size(), 1u) << c.typed;
        EXPECT_EQ(rig.card.commandLog[0][2], c.count) << c.typed;
        EXPECT_EQ(box(rig.window, "txtNumWords")->text(), QString::number(c.count));
    }
}

TEST(UsbManualTransferTest, EmptyCountKeepsTheLastOne)
{
    DebugRig rig;
    rig.timingRulesKept = false; // manual transfers send whatever the user chose
    rig.setWords({}, "5");
    button(rig.window, "cmdWriteSpi")->click();
    // An empty box differs from unreadable text: "x" gives 1, but "" leaves the 5 from the
    // previous transfer in force and puts it back in the box.
    rig.setWords({}, "");
    button(rig.window, "cmdWriteSpi")->click();
    ASSERT_EQ(rig.card.commandLog.size(), 2u);
    EXPECT_EQ(rig.card.commandLog[1][2], 5);
    EXPECT_EQ(box(rig.window, "txtNumWords")->text(), "5");
}

TEST(UsbManualTransferTest, TemperatureRegisterInTheSecondReadback)
{
    DebugRig rig;
    rig.timingRulesKept = false; // manual transfers send whatever the user chose
    // The reply to a read arrives while the next word is being sent, so the command goes out twice
    // and the value lands in the second read box.
    rig.setWords({"0A00", "0A00"}, "2");
    const std::uint16_t temp = rig.chip.peekRegister(sim::addr::TempOut);
    button(rig.window, "cmdWriteSpi")->click();
    EXPECT_EQ(box(rig.window, "txtReadSpi_2")->text(), QString::number(temp, 16).toUpper());
    // Guards against a register of zero, which would make the comparison above prove little.
    EXPECT_NE(temp, 0);
}

TEST(UsbManualTransferTest, LoopRunsUntilStopAndKeepsTheLastWords)
{
    DebugRig rig;
    rig.timingRulesKept = false; // manual transfers send whatever the user chose
    rig.setWords({"0A00", "0A00"}, "2");
    int passes = 0;
    // Runs inside the fourth transfer, while the first click is still being handled. The nested
    // cmdLoop_Click has to end the outer loop, otherwise loop->click() below would not return.
    rig.card.afterTransfer = [&] {
        if (++passes == 4)
            rig.window.cmdLoop_Click(); // the user presses "Stop"
    };
    QPushButton* loop = button(rig.window, "cmdLoop");
    loop->click();
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(loop->text(), "Loop");
    EXPECT_TRUE(rig.eval.usb.StopLoop);
    // Events are pumped between passes, so four passes give three pumps and none follows the pass
    // that was stopped.
    EXPECT_EQ(rig.ui.eventPumps, 3);
    EXPECT_FALSE(box(rig.window, "txtReadSpi_2")->text().isEmpty());
    EXPECT_TRUE(rig.ui.messages.empty());
}

TEST(UsbManualTransferTest, LoopWithoutACardStopsAtOnce)
{
    NoCardRig rig;
    rig.timingRulesKept = false; // manual transfers send whatever the user chose
    QPushButton* loop = button(rig.window, "cmdLoop");
    loop->click();
    EXPECT_EQ(rig.texts(), std::vector<std::string>{kNoCard});
    EXPECT_EQ(loop->text(), "Loop");
    EXPECT_TRUE(rig.eval.usb.StopLoop);
    // No pump means the loop gave up on its first attempt, before going round again.
    EXPECT_EQ(rig.ui.eventPumps, 0);
}

TEST(UsbManualTransferTest, UnpluggingDuringALoopEndsIt)
{
    DebugRig rig;
    rig.timingRulesKept = false; // manual transfers send whatever the user chose
    rig.setWords({"0A00", "0A00"}, "2");
    // Three passes succeed and the fourth fails. The failure must end the loop with a single
    // message, select "None" and leave the words of the third pass on screen.
    rig.card.unplugAfterTransfers(3);
    QPushButton* loop = button(rig.window, "cmdLoop");
    loop->click();
    EXPECT_EQ(rig.texts(), std::vector<std::string>{"Error Writing SPI"});
    EXPECT_EQ(loop->text(), "Loop");
    EXPECT_TRUE(rig.eval.usb.StopLoop);
    EXPECT_FALSE(rig.eval.usb.UsbBuf.Present);
    EXPECT_TRUE(child<QRadioButton>(rig.window, "optUsbPort_4")->isChecked());
    EXPECT_FALSE(child<QGroupBox>(rig.window, "frameSPIsetup")->isEnabled());
    EXPECT_FALSE(child<QGroupBox>(rig.window, "frameManual")->isEnabled());
    EXPECT_FALSE(box(rig.window, "txtReadSpi_2")->text().isEmpty()); // the last good words
}

TEST(UsbManualTransferTest, ChoosingNoneStopsTheLoop)
{
    DebugRig rig;
    rig.timingRulesKept = false; // manual transfers send whatever the user chose
    int passes = 0;
    rig.card.afterTransfer = [&] {
        // Choosing "None" during the second transfer must act like a stop: that pass finishes and
        // no third one starts.
        if (++passes == 2)
            child<QRadioButton>(rig.window, "optUsbPort_4")->click();
    };
    button(rig.window, "cmdLoop")->click();
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(button(rig.window, "cmdLoop")->text(), "Loop");
}
