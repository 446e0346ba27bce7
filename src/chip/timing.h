// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chip/register_map.h"

// The chip's timing: the sample period's time bases and the pauses it needs after an access.
namespace clinora::chip {

// Smpl_Prd (8 bits): bit 7 picks the time base, bits 0..6 count periods minus one.
inline constexpr int kSmplPrdMax = registerAt(addr::SmplPrd).maximum();
inline constexpr int kSmplPrdSlowBase = 0x80;
inline constexpr int kSmplPrdCountMask = 0x7F;
inline constexpr float kSmplPrdFastBaseMs = 0.12207f;
inline constexpr float kSmplPrdSlowBaseMs = 3.784f;

// Sample period in milliseconds of a Smpl_Prd value, in single precision.
constexpr float SmplPrdToMsec(int value)
{
    const float timeBase = value >= kSmplPrdSlowBase ? kSmplPrdSlowBaseMs : kSmplPrdFastBaseMs;
    return timeBase * static_cast<float>((value & kSmplPrdCountMask) + 1);
}

// The least pause after a register write and after a register read before the next access.
inline constexpr float kPauseAfterWriteMs = 0.1f;
inline constexpr float kPauseAfterReadMs = 0.2f;

} // namespace clinora::chip

namespace clinora {
using chip::SmplPrdToMsec;
}
