// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace clinora {

// Byte-wide access to the PC's I/O ports: what the parallel-port SPI drives.
class PortIo {
public:
    virtual ~PortIo() = default;

    // One-time enabling of access to the port whose data register is at `base`
    // (and its status register at base + 1). On failure `reason` says why and how to fix it.
    virtual bool enable(std::uint16_t base, std::string& reason) = 0;

    // Only the enabled port's registers (base .. base + 2) are reached: a write anywhere else, or
    // before an enable() succeeded, does nothing, and a read there returns 0xFF.
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint8_t read(std::uint16_t address) = 0;

    // Why the port stopped answering: empty while every write and read since the latest enable()
    // went through. A write or read that the operating system refused (the port card pulled, its
    // driver unloaded) sets it to the cause and its fix, for the user. A read that failed returns
    // 0xFF, which is no reading.
    virtual const std::string& lastError() const = 0;

    // Gives the port back (the ppdev claim released and its file closed); writes and reads do
    // nothing until the next enable().
    virtual void release() = 0;
};

// A port address as the program's messages give it: upper-case hexadecimal and "h" ("378h").
std::string portAddressText(std::uint16_t address);

// The cause of a failed port operation and its fix, from its errno: "No such device. Check the
// port card and its driver (parport_pc, ppdev), then choose the port again under "Interface" >
// "Parallel"."
std::string portFailureText(int error);

} // namespace clinora
