// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ezusb_driver.h"
#include "platform/port_io.h"
#include "platform/trace.h"
#include "sim/simulated_hardware.h"

namespace clinora {

// What a program reaches the chip through, as its options chose.
struct HardwareChoice {
    bool simulate = false;           // the built-in simulated chip, port and card
    std::uint32_t simSeed = 1;       // the simulated chip's noise
    bool directAccessAllowed = false; // the parallel port by direct port instructions (root)
    std::uint16_t adapterVendorId = 0;
    Trace trace;                     // every USB request and port-access step, when on
    Sleeper* sleeper = nullptr;      // what the simulated card sleeps its time on (busy without)
};

// What the options and the environment ask for, besides the simulation: the trace on standard
// error, timed by `clock` (--verbose, CLINORA_VERBOSE), direct port instructions (--direct-io,
// CLINORA_DIRECT_IO) and the cards' vendor (CLINORA_ADAPTER_VID).
HardwareChoice hardwareChoiceFrom(const std::vector<std::string>& arguments, const Clock& clock);

// Both programs' hardware: the simulated chip behind its port wire and card, or the machine's
// parallel port and USB cards; the cards' driver is traced when the trace is on.
class ProgramHardware {
public:
    // `clock` times the simulated chip and the trace; it must outlive the hardware.
    ProgramHardware(const Clock& clock, const HardwareChoice& choice);
    ProgramHardware(const ProgramHardware&) = delete;
    ProgramHardware& operator=(const ProgramHardware&) = delete;

    PortIo& port() { return *port_; }
    EzUsbDriver& usb() { return traced_ ? *traced_ : *usb_; }
    // The simulated hardware, or null on the machine's own.
    sim::SimulatedHardware* simulated() { return simulated_.get(); }

private:
    Trace trace_;   // the traced driver keeps a reference to it
    std::unique_ptr<sim::SimulatedHardware> simulated_;
    std::unique_ptr<PortIo> realPort_;
    std::unique_ptr<EzUsbDriver> realUsb_;
    std::unique_ptr<EzUsbDriver> traced_;
    PortIo* port_ = nullptr;
    EzUsbDriver* usb_ = nullptr;
};

} // namespace clinora
