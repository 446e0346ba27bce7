// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <libusb.h>

#include <string>

#include "platform/libusb_ezusb_driver.h"
#include "platform/recording_user_interface.h"
#include "transport/usb_adapter.h"

using namespace clinora;

namespace {
const std::string kCard = "Card 1209:ED03 on bus 1, device 5";
}

TEST(LibusbFailureTextTest, EachCauseSaysWhatHappenedAndWhatToDo)
{
    const std::tuple<UsbStep, int, std::string> cases[] = {
        {UsbStep::Open, LIBUSB_ERROR_ACCESS,
         kCard + " was found but cannot be opened: access denied. Install the udev rule (see README) and plug the "
                 "card in again. Not at the machine (a login over ssh, a service)? Also add that user to group "
                 "plugdev."},
        {UsbStep::Claim, LIBUSB_ERROR_ACCESS,
         kCard + " refused access: access denied. Install the udev rule (see README) and plug the card in again. "
                 "Not at the machine (a login over ssh, a service)? Also add that user to group plugdev."},
        {UsbStep::Claim, LIBUSB_ERROR_BUSY, kCard + " is in use by another program."},
        {UsbStep::Open, LIBUSB_ERROR_NO_DEVICE, kCard + " was unplugged."},
        {UsbStep::Transfer, LIBUSB_ERROR_NO_DEVICE, kCard + " was unplugged."},
        {UsbStep::Transfer, LIBUSB_ERROR_TIMEOUT, kCard + " did not answer within 1000 ms."},
        {UsbStep::Transfer, LIBUSB_ERROR_PIPE, kCard + " failed: Pipe error (LIBUSB_ERROR_PIPE)."},
        {UsbStep::Open, LIBUSB_ERROR_IO,
         kCard + " was found but cannot be opened: Input/Output Error (LIBUSB_ERROR_IO)."},
    };
    for (const auto& [step, error, text] : cases)
        EXPECT_EQ(usbFailureText(kCard, step, error, 1000), text) << libusb_error_name(error);
}

// libusb that cannot start: the search says so on the second line of its message.
TEST(LibusbFailureTest, USBSupportThatCouldNotStartIsTheSecondLineOfTheSearchMessage)
{
    LibusbCalls calls = LibusbCalls::real();
    calls.init = [](libusb_context**) { return int(LIBUSB_ERROR_NO_MEM); };
    LibusbEzUsbDriver driver(0x1209, calls);
    EXPECT_FALSE(driver.available());
    RecordingUserInterface ui;
    UsbAdapter usb(driver, ui);
    usb.FindUsbBuffers();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(
        ui.messages[0].text,
        "No USB Buffers Found, Please Verify Setup and Restart\nUSB support could not start: Insufficient memory.");
}
