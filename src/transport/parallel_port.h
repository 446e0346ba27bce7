#pragma once

#include <cstdint>
#include <string>

#include "platform/port_io.h"
#include "transport/delay.h"
#include "transport/settings.h"

namespace clinora {

// The chip's SPI lines driven directly from a PC parallel port. Data register bits:
// 0 = select, 1 = clock, 2 = data to the chip (inverted); status bit 6 = data from the chip
// (inverted).
class ParallelPort {
public:
    ParallelPort(PortIo& io, DelayTimer& delay, const Settings& settings)
        : io_(io), delay_(delay), settings_(settings)
    {
    }

    // One 16-bit frame in its own select cycle, followed by 0.1 ms idle.
    void SpiShiftOut(std::uint16_t frame);
    // The read command for `address`, then a second select cycle clocking 16 bits in.
    std::uint16_t SpiShiftIn(int address);
    // Puts the port into its start state.
    void InitParallelPort();

    // The one-time enabling of port access, before the first port write. Sets PortOpened.
    // On failure `reason` tells what was tried and how to get access. Address 0 is no port and
    // is never enabled.
    bool enablePortAccess(std::string& reason);

    // Whether access was granted to the port at the chosen address.
    bool accessGranted() const { return PortOpened && grantedBase_ == settings_.PortAddress; }
    // Whether frames can reach a chip: an address is chosen and, where the system needs the
    // enabling step, access to that very address was granted. Otherwise nothing is sent.
    bool usable() const;

    std::string OSName;
    bool PortOpened = false;

private:
    bool active() const { return settings_.Interface == Settings::kParallelPort && usable(); }
    std::uint16_t dataAddress() const { return static_cast<std::uint16_t>(settings_.PortAddress); }
    std::uint16_t statusAddress() const { return static_cast<std::uint16_t>(dataAddress() + 1); }
    void writeData(std::uint8_t v) { io_.write(dataAddress(), v); }

    PortIo& io_;
    DelayTimer& delay_;
    const Settings& settings_;
    std::int32_t grantedBase_ = -1;   // the address at which access was last granted
};

// Whether port access needs a one-time enabling step before the first port write: on every
// system except the consumer Windows family (Win95, Win98).
bool needsPortAccessStep(const std::string& osName);

} // namespace clinora
