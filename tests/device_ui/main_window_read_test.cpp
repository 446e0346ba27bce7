// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's "Read" with the adapter card chosen, through the real LibusbEzUsbDriver and
// libusb to an adapter card emulated with umockdev (see device/emulated_usb_card.h). Runs under
// umockdev-wrapper on Qt's offscreen platform.

// The emulation's GLib headers come before Qt's, whose keyword macros (signals) they would trip on.
#include "device/emulated_usb_card.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <vector>

#include "app/frm_main.h"
#include "evaluation/evaluation.h"
#include "platform/libusb_ezusb_driver.h"
#include "platform/recording_user_interface.h"
#include "sim/sim_clinora.h"
#include "sim/sim_usb_adapter.h"
#include "support/fakes.h"
#include "support/shown_readings.h"
#include "support/widgets.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

// The program as it starts with the adapter card saved as its interface: the testbed exists
// before libusb starts, the card sits at bus 1, address 5 with the chip on channel 1, and no
// parallel port may be touched.
struct UsbMainWindowRig {
    UsbMainWindowRig()
    {
        chip.setNoiseEnabled(false);
        eval.regTable.BuildRegTable();
        eval.delay.markCalibrated(1);
        eval.settings.Interface = Settings::kUsbAdapter;
    }
    ManualClock clock{1000.0};
    sim::SimClinora chip{clock, 7, sim::SimClinora::TimingRules::NotEnforced}; // the clock stands still
    sim::SimUsbCard card{&chip};
    Testbed bed;
    EmulatedUsbCard emulated{bed, card, 1, 5};
    LibusbEzUsbDriver driver{kDefaultAdapterVendorId};
    RecordingPort port;
    RecordingUserInterface ui;
    CountingLoop loop;
    Evaluation eval{Platform{port, clock, ui, loop, false, &driver}};
    frmMain window{eval};
};

} // namespace

TEST(UsbMainWindowTest, ReadFetchesTheNineRegistersThroughLibusbAndShowsThem)
{
    ASSERT_TRUE(Testbed::underPreload()) << "run under umockdev-wrapper";
    UsbMainWindowRig rig;
    // Without the card the loading would open the card selection window and wait for the user.
    rig.eval.usb.FindUsbBuffers();
    ASSERT_TRUE(rig.eval.usb.UsbBuf.Present) << "the emulated card is not found";
    rig.window.Form_Load(); // finds the card, then sends it the static bits and the word delay
    ASSERT_TRUE(rig.eval.usb.UsbBuf.Present);
    ASSERT_TRUE(rig.ui.messages.empty()) << rig.ui.messages[0].text;
    EXPECT_EQ(rig.card.wordDelay, rig.eval.usb.SpiWordDelay);
    EXPECT_EQ(rig.card.staticBits, rig.eval.usb.SpiStaticBits);

    rig.chip.holdTilt(sim::Axis::X, 30.0);
    rig.chip.holdTilt(sim::Axis::Y, -12.0);
    rig.clock.advance(0.01);
    rig.emulated.clearTransfers();
    findControl<QPushButton>(rig.window, "cmdReadData")->click();

    EXPECT_TRUE(rig.ui.messages.empty()) << rig.ui.messages[0].text;
    expectTiltReadings(rig.window, 30.0, -12.0);
    EXPECT_EQ(findControl<QLabel>(rig.window, "lblNewDataFlag")->text(), "New");
    EXPECT_EQ(findControl<QLabel>(rig.window, "lblErrorAlarmFlag")->text(), "OK");

    // The word delay held at the chip's read pause, the nine reads as one transfer of ten words
    // (each commands the next register and clocks out the answer to the one before, the last
    // command twice) answered by twenty bytes, then the user's word delay back.
    const std::vector<std::uint8_t> registers{0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x3C, 0x3C};
    std::vector<std::uint8_t> transfer{13, 1, 10};
    for (std::uint8_t r : registers) {
        transfer.push_back(r);
        transfer.push_back(0);
    }
    const std::vector<EmulatedUsbCard::Transfer> seen = rig.emulated.transfers();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (EmulatedUsbCard::Transfer{0x01, {11, 200}, 0}));
    EXPECT_EQ(seen[1], (EmulatedUsbCard::Transfer{0x01, transfer, 0}));
    EXPECT_EQ(seen[2].endpoint, 0x81);
    EXPECT_EQ(seen[2].bytes.size(), 20u);
    EXPECT_EQ(seen[2].status, 0);
    EXPECT_EQ(seen[3], (EmulatedUsbCard::Transfer{0x01, {11, rig.eval.usb.SpiWordDelay}, 0}));
    EXPECT_TRUE(rig.port.writes.empty()) << "nothing went to a parallel port";
    EXPECT_EQ(rig.emulated.counts().refused, 0);
}
