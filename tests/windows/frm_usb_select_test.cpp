// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>

#include "support/sim_rig.h"
#include "support/widgets.h"
#include "windows/frm_usb_debug.h"
#include "windows/frm_usb_select.h"

using namespace clinora;
using namespace clinora::testing;
using Bytes = std::vector<std::uint8_t>;

namespace {

template <class T>
T* child(const QWidget& w, const QString& name)
{
    return findControl<T>(w, name);
}

QString text(const QWidget& w, const QString& name)
{
    return child<QLineEdit>(w, name)->text();
}
QRadioButton* option(const QWidget& w, int k)
{
    return child<QRadioButton>(w, QStringLiteral("optUsbPort_%1").arg(k));
}

// The simulated cards of a test, at the device numbers it chooses (none at Ezusb-0 unless asked).
struct SelectRig : SimRig {
    explicit SelectRig(std::initializer_list<int> devices)
    {
        usbBus.unplug(0);
        for (int n : devices) {
            cards[static_cast<std::size_t>(n)].strings[1] = "Card " + std::to_string(n);
            usbBus.plug(n, cards[static_cast<std::size_t>(n)]);
        }
    }
    std::array<sim::SimUsbCard, 4> cards{sim::SimUsbCard{&chip}, sim::SimUsbCard{&chip}, sim::SimUsbCard{&chip},
                                         sim::SimUsbCard{&chip}};
};

} // namespace

TEST(UsbSelectWindowTest, CaptionsAndControls)
{
    SelectRig rig({});
    frmUSBselect w(rig.eval, nullptr);
    EXPECT_EQ(w.windowTitle(), "USB SPI Card Selection");
    const char* captions[] = {"EzUsb0", "EzUsb1", "EzUsb2", "EzUsb3", "None"};
    for (int k = 0; k <= 4; ++k)
        EXPECT_EQ(option(w, k)->text(), captions[k]);
    EXPECT_EQ(child<QPushButton>(w, "cmdFindEzUsb")->text(), "Search");
    EXPECT_EQ(child<QPushButton>(w, "cmdDebugUsb")->text(), "Debug");
    EXPECT_EQ(child<QPushButton>(w, "cmdExit")->text(), "OK");
    for (int k = 0; k < 4; ++k)
        for (const char* column : {"txtDescript0_%1", "txtDriverRev_%1", "txtSpeed_%1"})
            EXPECT_NE(w.findChild<QLineEdit*>(QString::fromLatin1(column).arg(k)), nullptr);
}

TEST(UsbSelectWindowTest, OneCardAtEzusb2)
{
    SelectRig rig({2});
    rig.cards[2].revisionMinor = 5;
    frmUSBselect w(rig.eval, nullptr);
    w.Form_Activate();
    for (int k : {0, 1, 3}) {
        EXPECT_FALSE(option(w, k)->isEnabled()) << k;
        EXPECT_TRUE(text(w, QStringLiteral("txtDescript0_%1").arg(k)).isEmpty());
        EXPECT_TRUE(text(w, QStringLiteral("txtSpeed_%1").arg(k)).isEmpty());
    }
    EXPECT_TRUE(option(w, 2)->isEnabled());
    EXPECT_TRUE(option(w, 2)->isChecked());
    EXPECT_EQ(text(w, "txtDescript0_2"), "Card 2");
    EXPECT_EQ(text(w, "txtDriverRev_2"), "1.5");
    EXPECT_EQ(text(w, "txtSpeed_2"), "2.0");
    EXPECT_EQ(rig.eval.usb.UsbBuf.DeviceName, "Ezusb-2");
    EXPECT_TRUE(rig.eval.usb.UsbBuf.Present);
    // The chosen card gets the word delay, then the static bits.
    ASSERT_GE(rig.cards[2].commandLog.size(), 2u);
    const auto& log = rig.cards[2].commandLog;
    EXPECT_EQ(log[log.size() - 2], (Bytes{11, 25}));
    EXPECT_EQ(log.back(), (Bytes{12, 0x78}));
    EXPECT_TRUE(rig.ui.messages.empty());
}

TEST(UsbSelectWindowTest, CardsAt1And3)
{
    SelectRig rig({1, 3});
    rig.cards[3].pipe3PacketSize = 64;
    frmUSBselect w(rig.eval, nullptr);
    w.Form_Activate();
    EXPECT_TRUE(option(w, 1)->isChecked());
    EXPECT_EQ(text(w, "txtSpeed_3"), "1.1");
    EXPECT_EQ(rig.cards[1].commandLog.back(), (Bytes{12, 0x78}));

    rig.cards[3].clearLog();
    option(w, 3)->click();
    EXPECT_EQ(rig.eval.usb.UsbBuf.DeviceName, "Ezusb-3");
    EXPECT_TRUE(rig.eval.usb.UsbBuf.Present);
    EXPECT_EQ(rig.eval.usb.UsbBufIndex, 1);
    EXPECT_EQ(rig.cards[3].commandLog, (std::vector<Bytes>{{11, 25}, {12, 0x78}}));

    // Any later search puts the first card back in use.
    w.Form_Activate();
    EXPECT_EQ(rig.eval.usb.UsbBuf.DeviceName, "Ezusb-1");
    EXPECT_TRUE(option(w, 1)->isChecked());
}

TEST(UsbSelectWindowTest, ACardThatWasSeenButRefusedIsNamedOnTheSecondLine)
{
    SelectRig rig({1});
    rig.cards[1].causeOfFailures = "Card 1209:ED03 on bus 1, device 5 was found but cannot be opened: access denied.";
    rig.cards[1].failNext(sim::SimUsbCard::Request::Open);
    frmUSBselect w(rig.eval, nullptr);
    w.Form_Activate();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text,
              "No USB Buffers Found, Please Verify Setup and Restart\n"
              "Card 1209:ED03 on bus 1, device 5 was found but cannot be opened: access denied.");

    // A search that finds no card of the vendor at all adds nothing.
    rig.usbBus.unplug(1);
    rig.ui.messages.clear();
    child<QPushButton>(w, "cmdFindEzUsb")->click();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "No USB Buffers Found, Please Verify Setup and Restart");
}

TEST(UsbSelectWindowTest, NoCardShowsEmptySlotsAndNone)
{
    SelectRig rig({});
    frmUSBselect w(rig.eval, nullptr);
    w.Form_Activate();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "No USB Buffers Found, Please Verify Setup and Restart");
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(option(w, k)->isEnabled());
    EXPECT_TRUE(option(w, 4)->isEnabled());
    EXPECT_TRUE(option(w, 4)->isChecked());
    EXPECT_FALSE(rig.eval.usb.UsbBuf.Present);
}

TEST(UsbSelectWindowTest, SlotsAreClearedByTheNextSearch)
{
    SelectRig rig({0});
    frmUSBselect w(rig.eval, nullptr);
    w.Form_Activate();
    EXPECT_EQ(text(w, "txtDescript0_0"), "Card 0");
    rig.cards[0].unplugged = true;
    w.cmdFindEzUsb_Click();
    EXPECT_TRUE(text(w, "txtDescript0_0").isEmpty());
    EXPECT_FALSE(option(w, 0)->isEnabled());
    EXPECT_TRUE(option(w, 4)->isChecked());
}

TEST(UsbSelectWindowTest, ChoosingNoneDropsTheCardAndStopsALoop)
{
    SelectRig rig({0});
    frmUSBselect w(rig.eval, nullptr);
    w.Form_Activate();
    rig.eval.usb.StopLoop = false;
    rig.cards[0].clearLog();
    ASSERT_TRUE(rig.eval.usb.cardHeldOpen());
    option(w, 4)->click();
    EXPECT_FALSE(rig.eval.usb.UsbBuf.Present);
    EXPECT_TRUE(rig.eval.usb.StopLoop);
    EXPECT_TRUE(rig.cards[0].commandLog.empty());
    EXPECT_FALSE(rig.eval.usb.cardHeldOpen()) << "the card is released";
}

TEST(UsbSelectWindowTest, ClosingWithTheFrameOnlyHides)
{
    SelectRig rig({0});
    frmUSBselect w(rig.eval, nullptr);
    w.show();
    EXPECT_TRUE(w.Form_QueryUnload(true));
    EXPECT_FALSE(w.isVisible());
    w.show();
    child<QPushButton>(w, "cmdExit")->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Form_QueryUnload(false)); // the program ending is not cancelled
}

TEST(UsbSelectWindowTest, DebugOpensTheSetupWindowAndSearchesAgainAfterIt)
{
    SelectRig rig({1, 3});
    frmUSBselect w(rig.eval, nullptr);
    w.Form_Activate();
    int shown = 0;
    w.runModal = [&](QDialog& d) {
        ++shown;
        EXPECT_EQ(d.objectName(), "frmUSBdebug");
        option(d, 3)->click(); // the user picks the other card in the setup window
    };
    child<QPushButton>(w, "cmdDebugUsb")->click();
    EXPECT_EQ(shown, 1);
    ASSERT_NE(w.debugWindow(), nullptr);
    EXPECT_EQ(rig.eval.usb.UsbBuf.DeviceName, "Ezusb-1");
}

TEST(UsbSelectWindowTest, DecimalCommaLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SelectRig rig({0});
    rig.cards[0].pipe3PacketSize = 64;
    frmUSBselect w(rig.eval, nullptr);
    w.Form_Activate();
    EXPECT_EQ(text(w, "txtDriverRev_0"), "1,5");
    EXPECT_EQ(text(w, "txtSpeed_0"), "1,1");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}
