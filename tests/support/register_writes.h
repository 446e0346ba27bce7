// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_clinora.h"

namespace clinora::testing {

// The 16-bit values written to the register at the even byte `address`, in order, as the chip's
// frame log shows them: each write is the high byte to the odd address, then the low byte.
inline std::vector<std::uint16_t> registerWrites(const sim::SimClinora& chip, std::uint8_t address)
{
    std::vector<std::uint16_t> values;
    int high = -1;
    for (const auto& frame : chip.frameLog()) {
        if (!(frame.mosi & 0x8000))
            continue;
        const int a = (frame.mosi >> 8) & 0x7F;
        const int data = frame.mosi & 0xFF;
        if (a == address + 1) {
            high = data;
        } else if (a == address && high >= 0) {
            values.push_back(static_cast<std::uint16_t>((high << 8) | data));
            high = -1;
        }
    }
    return values;
}

} // namespace clinora::testing
