#pragma once

#include <cstdint>

// What the factory reset command puts into the settings registers that are not cleared to 0.
namespace clinora::chip::factory {

inline constexpr std::uint16_t SmplPrd = 4;
inline constexpr std::uint16_t AvgCnt = 8;
inline constexpr std::uint16_t UnityScale = 2048;   // accel / incl scale register value for gain 1.0

} // namespace clinora::chip::factory
