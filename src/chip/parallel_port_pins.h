// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// How the chip's SPI lines sit on a PC parallel port. The program drives the data register
// (base address) and reads the status register (base + 1).
namespace clinora::chip::lpt {

// Data register: chip select (high while a frame is in progress), clock, and the data to the
// chip, which the cable inverts (a 1 bit is sent as a clear pin).
inline constexpr std::uint8_t kSelect = 1u << 0; // pin 2
inline constexpr std::uint8_t kClock = 1u << 1; // pin 3
inline constexpr std::uint8_t kDataInverted = 1u << 2; // pin 4

// Status register: the chip's data output, inverted (a 1 bit reads as a clear status bit).
inline constexpr std::uint8_t kChipOutputInverted = 1u << 6; // pin 10

// The data register's value for a line state. `dataBit` is the bit the chip is to see.
constexpr std::uint8_t dataLines(bool select, bool clock, bool dataBit)
{
    return static_cast<std::uint8_t>((select ? kSelect : 0) | (clock ? kClock : 0) | (dataBit ? 0 : kDataInverted));
}

} // namespace clinora::chip::lpt
