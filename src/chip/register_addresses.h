// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Byte addresses of the Clinora's registers: each 16-bit register has its low byte at the even
// address and its high byte at the address + 1.
namespace clinora::chip::addr {

inline constexpr std::uint8_t Endurance = 0x00;
inline constexpr std::uint8_t Supply = 0x02;
inline constexpr std::uint8_t XaccelOut = 0x04;
inline constexpr std::uint8_t YaccelOut = 0x06;
inline constexpr std::uint8_t AuxAdc = 0x08;
inline constexpr std::uint8_t TempOut = 0x0A;
inline constexpr std::uint8_t XinclOut = 0x0C;
inline constexpr std::uint8_t YinclOut = 0x0E;
inline constexpr std::uint8_t XaccelNull = 0x10;
inline constexpr std::uint8_t YaccelNull = 0x12;
inline constexpr std::uint8_t XaccelScale = 0x14;
inline constexpr std::uint8_t YaccelScale = 0x16;
inline constexpr std::uint8_t XinclNull = 0x18;
inline constexpr std::uint8_t YinclNull = 0x1A;
inline constexpr std::uint8_t XinclScale = 0x1C;
inline constexpr std::uint8_t YinclScale = 0x1E;
inline constexpr std::uint8_t AlmMag1 = 0x20;
inline constexpr std::uint8_t AlmMag2 = 0x22;
inline constexpr std::uint8_t AlmSmpl1 = 0x24;
inline constexpr std::uint8_t AlmSmpl2 = 0x26;
inline constexpr std::uint8_t AlmCtrl = 0x28;
inline constexpr std::uint8_t Reserved2A = 0x2A;
inline constexpr std::uint8_t Reserved2C = 0x2C;
inline constexpr std::uint8_t Reserved2E = 0x2E;
inline constexpr std::uint8_t AuxDac = 0x30;
inline constexpr std::uint8_t GpioCtrl = 0x32;
inline constexpr std::uint8_t MscCtrl = 0x34;
inline constexpr std::uint8_t SmplPrd = 0x36;
inline constexpr std::uint8_t AvgCnt = 0x38;
inline constexpr std::uint8_t PwrMde = 0x3A;
inline constexpr std::uint8_t Status = 0x3C;
inline constexpr std::uint8_t Command = 0x3E;
inline constexpr std::uint8_t XOffset = 0x42;
inline constexpr std::uint8_t XScale = 0x44;
inline constexpr std::uint8_t XNull = 0x46;
inline constexpr std::uint8_t YOffset = 0x48;
inline constexpr std::uint8_t YScale = 0x4A;
inline constexpr std::uint8_t YNull = 0x4C;
inline constexpr std::uint8_t KeyCode = 0x50;
inline constexpr std::uint8_t RevDay = 0x52;
inline constexpr std::uint8_t MonthYear = 0x54;
inline constexpr std::uint8_t ProductId = 0x56;

} // namespace clinora::chip::addr
