// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The chip's SPI frames: 16 bits, most significant first, one frame per select cycle.
//
//   bit 15     1 = write, 0 = read
//   bits 14..8 register byte address
//   bits 7..0  the byte to write (a write frame); ignored in a read command
//
// A write frame stores one byte. A read command is answered during the next frame with the
// 16-bit register at the command's (even) address.
namespace clinora::chip {

inline constexpr int kFrameBits = 16;
inline constexpr std::uint16_t kWriteFlag = 0x8000;
inline constexpr int kAddressShift = 8;
inline constexpr int kAddressMask = 0x7F;
inline constexpr int kByteMask = 0xFF;

constexpr std::uint16_t writeFrame(int address, int data)
{
    return static_cast<std::uint16_t>(kWriteFlag + (address & kAddressMask) * 256 + (data & kByteMask));
}

constexpr std::uint16_t readCommand(int address)
{
    return static_cast<std::uint16_t>((address & kAddressMask) * 256);
}

constexpr bool isWriteFrame(std::uint16_t frame)
{
    return (frame & kWriteFlag) != 0;
}

constexpr std::uint8_t frameAddress(std::uint16_t frame)
{
    return static_cast<std::uint8_t>((frame >> kAddressShift) & kAddressMask);
}

constexpr std::uint8_t frameData(std::uint16_t frame)
{
    return static_cast<std::uint8_t>(frame & kByteMask);
}

// The even address of the register a byte address belongs to.
constexpr std::uint8_t wordAddress(int address)
{
    return static_cast<std::uint8_t>(address & 0x7E);
}

// High and low byte of a 16-bit register value.
constexpr int highByte(std::int32_t value)
{
    return (value >> 8) & kByteMask;
}
constexpr int lowByte(std::int32_t value)
{
    return value & kByteMask;
}

// The output registers' flag bits; the value sits in the low bits below them.
namespace output {
inline constexpr std::uint16_t kNewData = 0x8000; // a sample was taken since the last read
inline constexpr std::uint16_t kErrorAlarm = 0x4000; // some Status bit is set
} // namespace output

} // namespace clinora::chip
