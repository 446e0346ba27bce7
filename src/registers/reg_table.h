// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace clinora {

// Booleans of the register table follow the program-wide convention: true = -1, false = 0.
inline constexpr std::int16_t kTrue = -1;
inline constexpr std::int16_t kFalse = 0;

// One register of the chip: where it lives, how many bits carry the value and how it converts
// into engineering units.
struct RegRow {
    std::string Label;
    std::int32_t BaseAddr = 0; // low byte; the high byte is at BaseAddr + 1
    std::uint8_t NumBytes = 0;
    std::int16_t ReadLen = 0; // low-order bits that carry the value
    std::int16_t TwosCompl = kFalse;
    float RegScale = 0.0f; // engineering units per LSB
    float RegOffset = 0.0f; // engineering value at a register value of 0
    std::int16_t ReadFlag = kFalse;
    std::int16_t WriteFlag = kFalse;
    std::int16_t ECflag = kFalse; // bit 14 carries the error/alarm flag
    std::int16_t NDflag = kFalse; // bit 15 carries the new-data flag
};

// Row indexes of the defined registers. Windows name registers only through these.
enum RegIndex : std::int16_t {
    ENDURANCE = 0,
    Supply = 1,
    Xaccel_Out = 2,
    Yaccel_Out = 3,
    Aux_ADC = 4,
    Temp_Out = 5,
    Xincl_Out = 6,
    Yincl_Out = 7,
    Xaccel_Null = 8,
    Yaccel_Null = 9,
    Xaccel_Scale = 10,
    Yaccel_Scale = 11,
    Xincl_Null = 12,
    Yincl_Null = 13,
    Xincl_Scale = 14,
    Yincl_Scale = 15,
    Alm_Mag1 = 16,
    Alm_Mag2 = 17,
    ALM_SMPL1 = 18,
    ALM_SMPL2 = 19,
    Alm_Ctrl = 20,
    reserved_2A = 21,
    reserved_2C = 22,
    reserved_2E = 23,
    Aux_DAC = 24,
    Gpio_Ctrl = 25,
    Msc_Ctrl = 26,
    Smpl_Prd = 27,
    Avg_Cnt = 28,
    Pwr_Mde = 29,
    Status = 30,
    Command = 31,
    X_Offset = 32,
    X_Scale = 33,
    X_Null = 34,
    Y_Offset = 35,
    Y_Scale = 36,
    Y_Null = 37,
    KeyCode = 38,
    Rev_Day = 39,
    Month_Year = 40,
    PRODUCT_ID = 41,
};

inline constexpr int kRegTableRows = 61; // indexes 0..60
inline constexpr int kDefinedRegRows = 42; // rows 0..41; the rest stay empty

// The program's single description of the chip's registers. Empty until BuildRegTable runs.
class RegTable {
public:
    void BuildRegTable();

    const RegRow& operator[](int index) const { return rows_.at(static_cast<std::size_t>(index)); }

private:
    std::array<RegRow, kRegTableRows> rows_{};
};

} // namespace clinora
