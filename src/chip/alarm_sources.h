#pragma once

// What an alarm watches (the source field of Alm_Ctrl). The sources follow the output registers
// in their order, Supply first.
namespace clinora::chip::alarm_source {

enum : int { Off, Supply, Xaccel, Yaccel, AuxAdc, Temp, Xincl, Yincl, kCount };

// The accelerations and inclinations are two's complement; their magnitudes are too.
constexpr bool isSigned(int source) { return source == Xaccel || source == Yaccel || source == Xincl || source == Yincl; }

} // namespace clinora::chip::alarm_source
