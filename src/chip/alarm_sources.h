#pragma once

// What an alarm watches (the source field of Alm_Ctrl). The sources follow the output registers
// in their order, Supply first.
namespace clinora::chip::alarm_source {

inline constexpr int Off = 0;
inline constexpr int Supply = 1;
inline constexpr int Xaccel = 2;
inline constexpr int Yaccel = 3;
inline constexpr int AuxAdc = 4;
inline constexpr int Temp = 5;
inline constexpr int Xincl = 6;
inline constexpr int Yincl = 7;
inline constexpr int kCount = 8;

// The accelerations and inclinations are two's complement; their magnitudes are too.
constexpr bool isSigned(int source) { return source == Xaccel || source == Yaccel || source == Xincl || source == Yincl; }

} // namespace clinora::chip::alarm_source
