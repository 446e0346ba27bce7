// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chip/register_map.h"

// What an alarm watches (the source field of Alm_Ctrl). The sources follow the output registers
// in their order, Supply first.
namespace clinora::chip::alarm_source {

enum : int { Off, Supply, Xaccel, Yaccel, AuxAdc, Temp, Xincl, Yincl, kCount };

// The output register a source watches.
constexpr int outputAddress(int source)
{
    return addr::Supply + 2 * (source - Supply);
}

// A source whose output is two's complement (the accelerations and inclinations) has a
// two's complement magnitude too.
constexpr bool isSigned(int source)
{
    return source >= Supply && source < kCount && registerAt(outputAddress(source)).isSigned;
}

} // namespace clinora::chip::alarm_source
