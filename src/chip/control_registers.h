// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>

#include "chip/register_map.h"

// The fields of the chip's control and status registers, as masks and shifts with small helpers.
// Words are handled as 32-bit integers, the way the program keeps its working copies. A register's
// whole width comes from the register map.
namespace clinora::chip {

// The low three bits of Alm_Ctrl and Msc_Ctrl put an output function on a DIO pin.
namespace dio_output {
inline constexpr std::int32_t kPinDio1 = 0x0001; // the pin: DIO1 when set, DIO0 when clear
inline constexpr std::int32_t kActiveHigh = 0x0002;
inline constexpr std::int32_t kEnable = 0x0004;

constexpr bool enabled(std::int32_t word)
{
    return (word & kEnable) != 0;
}
constexpr int pin(std::int32_t word)
{
    return (word & kPinDio1) ? 1 : 0;
}
constexpr bool activeHigh(std::int32_t word)
{
    return (word & kActiveHigh) != 0;
}
} // namespace dio_output

// Alm_Ctrl: bits 0..2 the alarm output (dio_output); bits 8..10 the source of alarm 1 and bit 11
// its mode (set: rate of change, clear: fixed threshold); bits 12..14 and 15 the same for alarm 2.
namespace alm_ctrl {
inline constexpr std::int32_t kImplemented = registerAt(addr::AlmCtrl).mask();
inline constexpr int kSourceBits = 3;
inline constexpr std::int32_t kSourceMask = (1 << kSourceBits) - 1;
inline constexpr std::int32_t kSourceAndModeMask = 0xF; // the source and the mode bit above it

constexpr int sourceShift(int alarm)
{
    return alarm == 1 ? 8 : 12;
}
constexpr std::int32_t modeBit(int alarm)
{
    return std::int32_t{1} << (sourceShift(alarm) + kSourceBits);
}
constexpr int source(std::int32_t word, int alarm)
{
    return (word >> sourceShift(alarm)) & kSourceMask;
}
constexpr bool rateOfChange(std::int32_t word, int alarm)
{
    return (word & modeBit(alarm)) != 0;
}
// A new source for one alarm, which starts at fixed threshold.
constexpr std::int32_t withSource(std::int32_t word, int alarm, int newSource)
{
    const int shift = sourceShift(alarm);
    return (word & ~(kSourceAndModeMask << shift)) | (newSource << shift);
}
} // namespace alm_ctrl

// ALM_SMPL1/2: the samples a rate of change spans, 8 bits.
namespace alm_smpl {
inline constexpr std::int32_t kMask = registerAt(addr::AlmSmpl1).mask();
inline constexpr int kMax = registerAt(addr::AlmSmpl1).maximum();

// The samples a rate of change compares across: 0 counts as 1.
constexpr int span(std::int32_t word)
{
    return std::max<int>(word & kMask, 1);
}
} // namespace alm_smpl

// Alm_Mag1/2: bits 0..13 the magnitude in the source's LSBs (two's complement for a signed
// source), bit 15 the direction (set: the alarm is on while the source is above it).
namespace alm_mag {
inline constexpr int kMagnitudeBits = 14;
inline constexpr std::int32_t kMagnitudeMask = 0x3FFF;
inline constexpr std::int32_t kDirectionAbove = 0x8000;
inline constexpr std::int32_t kWithoutDirection = 0x7FFF;
// A signed source's magnitude as 14-bit two's complement.
inline constexpr int kMagnitudeCodes = 1 << kMagnitudeBits;
inline constexpr int kSignedMax = kMagnitudeCodes / 2 - 1;
inline constexpr int kSignedMin = -kMagnitudeCodes / 2;

constexpr bool above(std::int32_t word)
{
    return (word & kDirectionAbove) != 0;
}
} // namespace alm_mag

// Msc_Ctrl: bits 0..2 the data-ready output (dio_output), bit 8 self-test; nine bits in all.
namespace msc_ctrl {
inline constexpr std::int32_t kImplemented = registerAt(addr::MscCtrl).mask();
inline constexpr std::int32_t kSelfTest = 0x0100;
inline constexpr std::int32_t kBelowSelfTest = kSelfTest - 1; // bits 0..7
} // namespace msc_ctrl

// Gpio_Ctrl: bits 0/1 the direction of DIO0/DIO1 (set: output), bits 8/9 their levels.
namespace gpio_ctrl {
inline constexpr std::int32_t kImplemented = registerAt(addr::GpioCtrl).mask();

constexpr std::int32_t directionBit(int pin)
{
    return std::int32_t{1} << pin;
}
constexpr std::int32_t levelBit(int pin)
{
    return std::int32_t{0x100} << pin;
}
} // namespace gpio_ctrl

// Status: error and alarm bits; the chip flags its outputs while any of them is set.
namespace status {
inline constexpr std::uint16_t SupplyLow = 1u << 0;
inline constexpr std::uint16_t SupplyHigh = 1u << 1;
inline constexpr std::uint16_t ControlWriteFail = 1u << 2;
inline constexpr std::uint16_t SpiWriteFail = 1u << 3;
inline constexpr std::uint16_t SelfTestFail = 1u << 5;
inline constexpr std::uint16_t InvalidOrientation = 1u << 6;
inline constexpr std::uint16_t Alarm1 = 1u << 8;
inline constexpr std::uint16_t Alarm2 = 1u << 9;
inline constexpr std::uint16_t Mask = registerAt(addr::Status).mask();
} // namespace status

// Avg_Cnt: averaging over 2^n samples; values above kMax average as kMax.
namespace avg_cnt {
inline constexpr std::int32_t kMask = registerAt(addr::AvgCnt).mask();
inline constexpr int kMax = 8;

// The n of the 2^n samples the chip averages for a register value.
constexpr int averagingExponent(std::int32_t word)
{
    return std::min<int>(word & kMask, kMax);
}
} // namespace avg_cnt

// Aux_DAC: a 12-bit code, latched into the output by the DAC latch command.
namespace aux_dac {
inline constexpr std::int32_t kMask = registerAt(addr::AuxDac).mask();
inline constexpr int kMaxCode = registerAt(addr::AuxDac).maximum();
inline constexpr double kFullScaleVolts = 2.5;

// The output voltage of a code.
constexpr double volts(int code)
{
    return code * kFullScaleVolts / kMaxCode;
}
} // namespace aux_dac

// Command: each bit of the low byte runs one command; a write runs every command whose bit it sets.
namespace command {
inline constexpr std::uint8_t AutoNull = 1;
inline constexpr std::uint8_t FactoryReset = 2;
inline constexpr std::uint8_t DacLatch = 4;
inline constexpr std::uint8_t FlashUpdate = 8;
} // namespace command

} // namespace clinora::chip
