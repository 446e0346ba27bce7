// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/recording_user_interface.h"
#include "platform/trace.h"
#include "sim/sim_usb_adapter.h"
#include "transport/usb_adapter.h"

using namespace clinora;

TEST(TraceTest, EachUsbRequestIsOneStampedLineWithItsBytesAndOutcome)
{
    ManualClock clock{50.0};
    std::ostringstream out;
    const Trace trace(out, clock);
    sim::SimUsbCard card;
    sim::SimUsbBus bus;
    bus.plug(0, card);
    TracingEzUsbDriver traced(bus, trace);
    RecordingUserInterface ui;
    UsbAdapter usb(traced, ui);
    usb.UsbBuf.DeviceName = "Ezusb-0";
    usb.UsbBuf.Present = true;

    clock.advance(1.25);
    usb.UsbSetWordDelay(7);
    card.unplugged = true;
    usb.UsbSetSpiBits(0x08);
    EXPECT_EQ(out.str(), "[   1.250000] usb open Ezusb-0: handle 1\n"
                         "[   1.250000] usb handle 1 pipe information: 356 bytes asked, 356 received, ok\n"
                         "[   1.250000] usb handle 1 bulk write pipe 0: 2 bytes out, 2 sent, ok\n"
                         "[   1.250000] usb handle 1 pipe information: 356 bytes asked, 0 received, failed\n"
                         "[   1.250000] usb close handle 1\n");
}

TEST(TraceTest, OffItPrintsNothing)
{
    sim::SimUsbCard card;
    sim::SimUsbBus bus;
    bus.plug(0, card);
    const Trace off;
    TracingEzUsbDriver traced(bus, off);
    EXPECT_FALSE(off.on());
    EXPECT_GT(traced.open(0), 0);
    off.line("never seen"); // nowhere to go, nothing happens
}

TEST(SwitchTest, TheOptionOrTheVariableTurnsItOn)
{
    const std::tuple<std::vector<std::string>, const char*, bool> cases[] = {
        {{}, nullptr, false},
        {{"--verbose"}, nullptr, true},
        {{"--simulate"}, "1", true},
        {{}, "true", true},
        {{}, "YES", true},
        {{}, "on", true},
        {{}, "0", false},
        {{}, "", false},
        {{}, "no", false},
        {{"--verbosely"}, nullptr, false},
    };
    for (const auto& [arguments, variable, expected] : cases)
        EXPECT_EQ(switchRequested(arguments, kVerboseOption, variable), expected) << (variable ? variable : "(unset)");
}
