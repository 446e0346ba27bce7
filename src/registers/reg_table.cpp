#include "registers/reg_table.h"

namespace clinora {

namespace {

constexpr std::int16_t Y = kTrue;
constexpr std::int16_t N = kFalse;

// Label, address, bits, signed, scale, offset, read, write, error/alarm flag, new-data flag.
struct RowSpec {
    const char* label;
    std::int32_t addr;
    std::int16_t bits;
    std::int16_t twos;
    float scale;
    float offset;
    std::int16_t read;
    std::int16_t write;
    std::int16_t ec;
    std::int16_t nd;
};

constexpr RowSpec kRows[kDefinedRegRows] = {
    {"ENDURANCE", 0x00, 16, N, 0.0f, 0.0f, Y, N, N, N},
    {"Supply", 0x02, 12, N, 0.00122f, 0.0f, Y, N, Y, Y},
    {"Xaccel_Out", 0x04, 14, Y, 0.000462f, 0.0f, Y, N, Y, Y},
    {"Yaccel_Out", 0x06, 14, Y, 0.000462f, 0.0f, Y, N, Y, Y},
    {"Aux_ADC", 0x08, 12, N, 0.000611f, 0.0f, Y, N, Y, Y},
    {"Temp_Out", 0x0A, 12, N, -0.47f, 625.66f, Y, N, Y, Y},
    {"Xincl_Out", 0x0C, 12, Y, 0.1f, 0.0f, Y, N, Y, Y},
    {"Yincl_Out", 0x0E, 12, Y, 0.1f, 0.0f, Y, N, Y, Y},
    {"Xaccel_Null", 0x10, 12, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Yaccel_Null", 0x12, 12, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Xaccel_Scale", 0x14, 12, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Yaccel_Scale", 0x16, 12, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Xincl_Null", 0x18, 9, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Yincl_Null", 0x1A, 9, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Xincl_Scale", 0x1C, 12, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Yincl_Scale", 0x1E, 12, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Alm_Mag1", 0x20, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Alm_Mag2", 0x22, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"ALM_SMPL1", 0x24, 8, N, 1.0f, 0.0f, Y, Y, N, N},
    {"ALM_SMPL2", 0x26, 8, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Alm_Ctrl", 0x28, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"reserved_2A", 0x2A, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"reserved_2C", 0x2C, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"reserved_2E", 0x2E, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Aux_DAC", 0x30, 12, N, 0.0006105f, 0.0f, Y, Y, N, N},
    {"Gpio_Ctrl", 0x32, 10, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Msc_Ctrl", 0x34, 9, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Smpl_Prd", 0x36, 8, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Avg_Cnt", 0x38, 4, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Pwr_Mde", 0x3A, 8, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Status", 0x3C, 10, N, 1.0f, 0.0f, Y, N, N, N},
    {"Command", 0x3E, 8, N, 1.0f, 0.0f, N, Y, N, N},
    {"X_Offset", 0x42, 16, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"X_Scale", 0x44, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"X_Null", 0x46, 16, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Y_Offset", 0x48, 16, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Y_Scale", 0x4A, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Y_Null", 0x4C, 16, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"KeyCode", 0x50, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Rev_Day", 0x52, 16, N, 1.0f, 0.0f, Y, N, N, N},
    {"Month_Year", 0x54, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"PRODUCT_ID", 0x56, 16, N, 1.0f, 0.0f, Y, N, N, N},
};

} // namespace

void RegTable::BuildRegTable()
{
    rows_ = {};
    for (int i = 0; i < kDefinedRegRows; ++i) {
        const RowSpec& s = kRows[i];
        rows_[static_cast<std::size_t>(i)] =
            RegRow{s.label, s.addr, 2, s.bits, s.twos, s.scale, s.offset, s.read, s.write, s.ec, s.nd};
    }
}

} // namespace clinora
