#include "registers/reg_table.h"

#include "chip/register_addresses.h"

namespace clinora {

namespace {

namespace addr = chip::addr;

constexpr std::int16_t Y = kTrue;
constexpr std::int16_t N = kFalse;

// Label, address, bits, signed, scale, offset, read, write, error/alarm flag, new-data flag.
struct RowSpec {
    const char* label;
    std::int32_t address;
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
    {"ENDURANCE", addr::Endurance, 16, N, 0.0f, 0.0f, Y, N, N, N},
    {"Supply", addr::Supply, 12, N, 0.00122f, 0.0f, Y, N, Y, Y},
    {"Xaccel_Out", addr::XaccelOut, 14, Y, 0.000462f, 0.0f, Y, N, Y, Y},
    {"Yaccel_Out", addr::YaccelOut, 14, Y, 0.000462f, 0.0f, Y, N, Y, Y},
    {"Aux_ADC", addr::AuxAdc, 12, N, 0.000611f, 0.0f, Y, N, Y, Y},
    {"Temp_Out", addr::TempOut, 12, N, -0.47f, 625.66f, Y, N, Y, Y},
    {"Xincl_Out", addr::XinclOut, 12, Y, 0.1f, 0.0f, Y, N, Y, Y},
    {"Yincl_Out", addr::YinclOut, 12, Y, 0.1f, 0.0f, Y, N, Y, Y},
    {"Xaccel_Null", addr::XaccelNull, 12, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Yaccel_Null", addr::YaccelNull, 12, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Xaccel_Scale", addr::XaccelScale, 12, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Yaccel_Scale", addr::YaccelScale, 12, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Xincl_Null", addr::XinclNull, 9, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Yincl_Null", addr::YinclNull, 9, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Xincl_Scale", addr::XinclScale, 12, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Yincl_Scale", addr::YinclScale, 12, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Alm_Mag1", addr::AlmMag1, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Alm_Mag2", addr::AlmMag2, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"ALM_SMPL1", addr::AlmSmpl1, 8, N, 1.0f, 0.0f, Y, Y, N, N},
    {"ALM_SMPL2", addr::AlmSmpl2, 8, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Alm_Ctrl", addr::AlmCtrl, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"reserved_2A", addr::Reserved2A, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"reserved_2C", addr::Reserved2C, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"reserved_2E", addr::Reserved2E, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Aux_DAC", addr::AuxDac, 12, N, 0.0006105f, 0.0f, Y, Y, N, N},
    {"Gpio_Ctrl", addr::GpioCtrl, 10, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Msc_Ctrl", addr::MscCtrl, 9, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Smpl_Prd", addr::SmplPrd, 8, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Avg_Cnt", addr::AvgCnt, 4, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Pwr_Mde", addr::PwrMde, 8, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Status", addr::Status, 10, N, 1.0f, 0.0f, Y, N, N, N},
    {"Command", addr::Command, 8, N, 1.0f, 0.0f, N, Y, N, N},
    {"X_Offset", addr::XOffset, 16, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"X_Scale", addr::XScale, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"X_Null", addr::XNull, 16, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Y_Offset", addr::YOffset, 16, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"Y_Scale", addr::YScale, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Y_Null", addr::YNull, 16, Y, 1.0f, 0.0f, Y, Y, N, N},
    {"KeyCode", addr::KeyCode, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"Rev_Day", addr::RevDay, 16, N, 1.0f, 0.0f, Y, N, N, N},
    {"Month_Year", addr::MonthYear, 16, N, 1.0f, 0.0f, Y, Y, N, N},
    {"PRODUCT_ID", addr::ProductId, 16, N, 1.0f, 0.0f, Y, N, N, N},
};

} // namespace

void RegTable::BuildRegTable()
{
    rows_ = {};
    for (int i = 0; i < kDefinedRegRows; ++i) {
        const RowSpec& s = kRows[i];
        rows_[static_cast<std::size_t>(i)] =
            RegRow{s.label, s.address, 2, s.bits, s.twos, s.scale, s.offset, s.read, s.write, s.ec, s.nd};
    }
}

} // namespace clinora
