#pragma once

#include <cstdint>
#include <string>

#include "platform/port_io.h"
#include "transport/delay.h"
#include "transport/frame_route.h"

namespace clinora {

// The chip's SPI lines driven directly from a PC parallel port (the pins are in
// chip/parallel_port_pins.h): a register access's frames as bit-banged select cycles.
class ParallelPort final : public FrameRoute {
public:
    // `portAddress` is the data register's address as the settings keep it; it is read at every
    // access, so a new choice takes effect at once.
    ParallelPort(PortIo& io, DelayTimer& delay, const std::int16_t& portAddress)
        : io_(io), delay_(delay), portAddress_(portAddress)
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
    bool accessGranted() const { return PortOpened && grantedBase_ == portAddress_; }
    // Whether frames can reach a chip: an address is chosen and, where the system needs the
    // enabling step, access to that very address was granted. Otherwise nothing is sent.
    bool usable() const;

    // ---- Register frames: two write frames are two SpiShiftOut, a read is SpiShiftIn -----------
    // Both send nothing and return false while the port is not usable.
    bool writeFrames(std::uint16_t first, std::uint16_t second) override;
    bool readFrames(std::uint16_t command, std::uint16_t& word) override;

    bool PortOpened = false;
    // Whether this system needs the enabling step before port writes; the code that decides port
    // access sets it from OSName.
    bool AccessStepNeeded = true;

private:
    std::uint16_t dataAddress() const { return static_cast<std::uint16_t>(portAddress_); }
    std::uint16_t statusAddress() const { return static_cast<std::uint16_t>(dataAddress() + 1); }
    void writeData(std::uint8_t v) { io_.write(dataAddress(), v); }

    PortIo& io_;
    DelayTimer& delay_;
    const std::int16_t& portAddress_;
    std::int32_t grantedBase_ = -1;   // the address at which access was last granted
};

// Whether port access needs a one-time enabling step before the first port write: on every
// system except the consumer Windows family (Win95, Win98).
bool needsPortAccessStep(const std::string& osName);

} // namespace clinora
