// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_clinora.h"

namespace clinora::sim::test {

// Register access the way the program drives the chip, one frame at a time.
inline std::uint16_t readRegister(SimClinora& chip, std::uint8_t address)
{
    chip.transferFrame(static_cast<std::uint16_t>((address & 0x7F) << 8));
    return chip.transferFrame(0x0000);
}

inline std::uint16_t writeFrame(std::uint8_t address, std::uint8_t data)
{
    return static_cast<std::uint16_t>(0x8000 | ((address & 0x7F) << 8) | data);
}

// High byte to the odd address first, then the low byte to the even address.
inline void writeRegister(SimClinora& chip, std::uint8_t address, std::uint16_t value)
{
    chip.transferFrame(writeFrame(address + 1, static_cast<std::uint8_t>(value >> 8)));
    chip.transferFrame(writeFrame(address, static_cast<std::uint8_t>(value & 0xFF)));
}

inline int signExtend(std::uint16_t raw, int bits)
{
    const int m = 1 << (bits - 1);
    return (raw & (m - 1)) - (raw & m);
}

// Engineering values of the output words.
inline double accelG(std::uint16_t raw)
{
    return signExtend(raw, 14) * 0.000462;
}
inline double inclDeg(std::uint16_t raw)
{
    return signExtend(raw, 12) * 0.1;
}
inline double supplyVolts(std::uint16_t raw)
{
    return (raw & 0x0FFF) * 0.00122;
}
inline double auxAdcVolts(std::uint16_t raw)
{
    return (raw & 0x0FFF) * 0.000611;
}
inline double tempC(std::uint16_t raw)
{
    return (raw & 0x0FFF) * -0.47 + 625.66;
}

// The port writes that shift one frame out: 4, 5, four writes per bit, then 0.
inline std::vector<std::uint8_t> shiftOutWrites(std::uint16_t frame)
{
    std::vector<std::uint8_t> w{4, 5};
    for (int bit = 15; bit >= 0; --bit) {
        const bool one = (frame >> bit) & 1;
        w.push_back(7);
        w.push_back(one ? 3 : 7);
        w.push_back(one ? 1 : 5);
        w.push_back(5);
    }
    w.push_back(0);
    return w;
}

} // namespace clinora::sim::test
