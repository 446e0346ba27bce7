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
    // On failure `reason` tells what was tried and how to get access.
    bool enablePortAccess(std::string& reason);

    std::string OSName;
    bool PortOpened = false;

private:
    bool active() const { return settings_.Interface == Settings::kParallelPort; }
    std::uint16_t dataAddress() const { return static_cast<std::uint16_t>(settings_.PortAddress); }
    std::uint16_t statusAddress() const { return static_cast<std::uint16_t>(dataAddress() + 1); }
    void writeData(std::uint8_t v) { io_.write(dataAddress(), v); }

    PortIo& io_;
    DelayTimer& delay_;
    const Settings& settings_;
};

} // namespace clinora
