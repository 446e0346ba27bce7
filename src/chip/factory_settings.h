// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "chip/register_map.h"

// What the factory reset command puts into the settings registers that are not cleared to 0, by
// name, as the register map gives them.
namespace clinora::chip::factory {

inline constexpr std::uint16_t SmplPrd = *registerAt(addr::SmplPrd).factory;
inline constexpr std::uint16_t AvgCnt = *registerAt(addr::AvgCnt).factory;
inline constexpr std::uint16_t UnityScale = kUnityScale; // accel / incl scale register value for gain 1.0

} // namespace clinora::chip::factory
