// SPDX-License-Identifier: GPL-3.0-or-later
#include "hardware/program_hardware.h"

#include <cstdlib>
#include <iostream>

#include "platform/direct_port_access.h"
#include "platform/libusb_ezusb_driver.h"
#include "platform/linux_port_io.h"
#include "transport/usb_adapter.h"

namespace clinora {

HardwareChoice hardwareChoiceFrom(const std::vector<std::string>& arguments, const Clock& clock)
{
    HardwareChoice choice;
    choice.directAccessAllowed = directAccessRequested(arguments, std::getenv(kDirectIoVariable));
    choice.adapterVendorId = adapterVendorIdFrom(std::getenv("CLINORA_ADAPTER_VID"), kDefaultAdapterVendorId);
    if (switchRequested(arguments, kVerboseOption, std::getenv(kVerboseVariable)))
        choice.trace = Trace(std::cerr, clock);
    return choice;
}

ProgramHardware::ProgramHardware(const Clock& clock, const HardwareChoice& choice) : trace_(choice.trace)
{
    if (choice.simulate) {
        simulated_ =
            std::make_unique<sim::SimulatedHardware>(clock, choice.simSeed, choice.adapterVendorId, kProductFifo4,
                                                    choice.sleeper);
        port_ = &simulated_->wire;
        usb_ = &simulated_->bus;
    } else {
        LinuxPortIo::Options access;
        access.directAccessAllowed = choice.directAccessAllowed;
        access.trace = trace_;
        realPort_ = std::make_unique<LinuxPortIo>(access);
        realUsb_ = std::make_unique<LibusbEzUsbDriver>(choice.adapterVendorId);
        port_ = realPort_.get();
        usb_ = realUsb_.get();
    }
    if (trace_.on())
        traced_ = std::make_unique<TracingEzUsbDriver>(*usb_, trace_);
}

} // namespace clinora
