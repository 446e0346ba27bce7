// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "platform/port_io.h"
#include "platform/user_interface.h"
#include "transport/delay.h"
#include "transport/frame_route.h"

namespace clinora {

// The chip's SPI lines driven directly from a PC parallel port (the pins are in
// chip/parallel_port_pins.h): a register access's frames as bit-banged select cycles.
class ParallelPort final : public FrameRoute {
public:
    // `portAddress` is the data register's address as the settings keep it; it is read at every
    // access, so a new choice takes effect at once. `ui` hears once that the port stopped
    // answering.
    ParallelPort(PortIo& io, DelayTimer& delay, const std::int16_t& portAddress, UserInterface& ui)
        : io_(io), delay_(delay), portAddress_(portAddress), ui_(ui)
    {}

    // One 16-bit frame in its own select cycle, followed by 0.1 ms idle. False when the port
    // failed a write; the frame then stops there.
    bool SpiShiftOut(std::uint16_t frame);
    // The read command for `address`, then a second select cycle clocking 16 bits in. Stops at
    // the first failed port call and returns 0, which portFailed() then tells apart.
    std::uint16_t SpiShiftIn(int address);
    // Puts the port into its start state.
    void InitParallelPort();

    // The one-time enabling of port access, before the first port write. Sets PortOpened.
    // On failure `reason` tells what was tried and how to get access. Address 0 is no port and
    // is never enabled, and neither is a base above FFFDh, whose registers would lie past FFFFh.
    bool enablePortAccess(std::string& reason);

    // Whether the port stopped answering since it was enabled (the operating system refused a
    // port call). After the transfer that met it, the port has been dropped.
    bool portFailed() const { return !io_.lastError().empty(); }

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
    // Whether the port's three registers lie within the I/O space.
    bool addressFits() const { return dataAddress() <= 0xFFFD; }
    // False when the port failed the write.
    bool writeData(std::uint8_t v)
    {
        io_.write(dataAddress(), v);
        return !portFailed();
    }
    // After a transfer: when the port failed it, says so once and drops the port as a lost
    // adapter card is dropped (given back, PortOpened false). True when the transfer went through.
    bool transferWentThrough();

    PortIo& io_;
    DelayTimer& delay_;
    const std::int16_t& portAddress_;
    UserInterface& ui_;
    std::int32_t grantedBase_ = -1; // the address at which access was last granted
    bool failureSaid_ = false; // the port's failure was told since it was last enabled
};

// Whether port access needs a one-time enabling step before the first port write: on every
// system except the consumer Windows family (Win95, Win98).
bool needsPortAccessStep(const std::string& osName);

} // namespace clinora
