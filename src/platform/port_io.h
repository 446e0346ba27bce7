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
};

} // namespace clinora
