// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "evaluation/key_code.h"
#include "platform/clock.h"
#include "platform/ezusb_driver.h"
#include "platform/port_io.h"
#include "platform/user_interface.h"
#include "registers/dio_usage.h"
#include "registers/reg_table.h"
#include "registers/register_access.h"
#include "transport/busy_loop.h"
#include "transport/delay.h"
#include "transport/parallel_port.h"
#include "transport/settings.h"
#include "transport/usb_adapter.h"

namespace clinora {

// What the platform lends the program: port access, time, the desktop and the pause loop.
struct Platform {
    PortIo& port;
    const Clock& clock;
    UserInterface& ui;
    BusyLoop& busyLoop;
    bool commandLineGiven = false;
    // The EZ-USB driver that reaches the adapter cards; none attached when null.
    EzUsbDriver* usbDriver = nullptr;
    // What the pauses sleep on; without one they spin all the way.
    Sleeper* sleeper = nullptr;
};

// The one context of a run: it owns every module's state. Main builds one; each window receives
// it by reference; each test builds a fresh one.
class Evaluation {
public:
    explicit Evaluation(const Platform& platform)
        : ui(platform.ui), clock(platform.clock),
          delay(platform.clock, platform.ui, platform.busyLoop, platform.commandLineGiven, platform.sleeper),
          port(platform.port, delay, settings.PortAddress, platform.ui), regs(regTable, settings, port, delay),
          usb(platform.usbDriver ? *platform.usbDriver : noUsbDevices_, platform.ui, &delay)
    {
        regs.setAdapterRoute(&usb);
    }

    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;

    UserInterface& ui;
    const Clock& clock;
    Settings settings;
    RegTable regTable;
    DelayTimer delay;
    ParallelPort port;
    RegisterAccess regs;
    DioOwnership dio;
    KeyCodeSetting keyCode; // the key written to KeyCode around the product-information reads

private:
    NoEzUsbDevices noUsbDevices_;

public:
    UsbAdapter usb;
};

} // namespace clinora
