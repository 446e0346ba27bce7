#include "evaluation/output_pass.h"

#include "chip/control_registers.h"
#include "registers/reg_table.h"
#include "registers/register_access.h"

namespace clinora {

const std::array<StatusFlag, 8> kStatusFlags = {{
    {"Power Supply High", chip::status::SupplyHigh},
    {"Power Supply Low", chip::status::SupplyLow},
    {"Control Write Flag", chip::status::ControlWriteFail},
    {"SPI Write Flag", chip::status::SpiWriteFail},
    {"Alarm1 Set", chip::status::Alarm1},
    {"Alarm2 Set", chip::status::Alarm2},
    {"Invalid Orientation", chip::status::InvalidOrientation},
    {"Self Test Fail", chip::status::SelfTestFail},
}};

OutputPass readOutputPass(RegisterAccess& regs)
{
    OutputPass pass;
    pass.outputsReachedChip = true;
    for (int row = Supply; row < Supply + OutputPass::kRows; ++row) {
        regs.ReadReg(row);
        pass.outputsReachedChip = pass.outputsReachedChip && regs.LastTransferOk;
        const auto i = static_cast<std::size_t>(row - Supply);
        pass.values[i] = regs.RegValue;
        pass.words[i] = regs.RegData;
        // Register 8 carries no flags: its read leaves those of row 7 in place.
        pass.newData = pass.newData || regs.NDbit > 0;
        pass.alarm = pass.alarm || regs.ECbit > 0;
    }
    regs.ReadReg(Status);
    pass.statusReachedChip = regs.LastTransferOk;
    pass.status = regs.RegData;
    return pass;
}

} // namespace clinora
