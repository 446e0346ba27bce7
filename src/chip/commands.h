#pragma once

#include <cstdint>

// Bits of the Command register's low byte. A write runs every command whose bit it sets.
namespace clinora::chip::command {

inline constexpr std::uint8_t AutoNull = 1;
inline constexpr std::uint8_t FactoryReset = 2;
inline constexpr std::uint8_t DacLatch = 4;
inline constexpr std::uint8_t FlashUpdate = 8;

} // namespace clinora::chip::command
