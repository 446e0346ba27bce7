// SPDX-License-Identifier: GPL-3.0-or-later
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
    // Over the adapter the nine reads travel in one transfer; on the parallel port one by one.
    static constexpr int kReads = OutputPass::kRows + 1;
    int rows[kReads];
    for (int k = 0; k < OutputPass::kRows; ++k)
        rows[k] = Supply + k;
    rows[OutputPass::kRows] = Status;

    OutputPass pass;
    pass.outputsReachedChip = true;
    int k = 0;
    regs.ReadRegs(rows, kReads, [&] {
        if (k < OutputPass::kRows) {
            pass.outputsReachedChip = pass.outputsReachedChip && regs.LastTransferOk;
            const auto i = static_cast<std::size_t>(k);
            pass.values[i] = regs.RegValue;
            pass.words[i] = regs.RegData;
            // Register 8 carries no flags: its read leaves those of row 7 in place.
            if (k < OutputPass::kOutputs)
                pass.outputNewData[i] = regs.NDbit > 0;
            pass.newData = pass.newData || regs.NDbit > 0;
            pass.alarm = pass.alarm || regs.ECbit > 0;
        } else {
            pass.statusReachedChip = regs.LastTransferOk;
            pass.status = regs.RegData;
        }
        ++k;
    });
    return pass;
}

} // namespace clinora
