// SPDX-License-Identifier: GPL-3.0-or-later
#include "registers/dio_usage.h"

#include "chip/control_registers.h"
#include "registers/register_access.h"

namespace clinora {

void DioOwnership::markEnabledOutput(std::int32_t word, std::int16_t owner)
{
    if (chip::dio_output::enabled(word))
        DioUsage[static_cast<std::size_t>(chip::dio_output::pin(word))] = owner;
}

void DioOwnership::markGpio(std::int32_t gpioCtrl)
{
    if (gpioCtrl & chip::gpio_ctrl::directionBit(1))
        DioUsage[1] = kGpio;
    if (gpioCtrl & chip::gpio_ctrl::directionBit(0))
        DioUsage[0] = kGpio;
}

void DioOwnership::markAlarm(std::int32_t almCtrl)
{
    markEnabledOutput(almCtrl, kAlarm);
}

void DioOwnership::markMsc(std::int32_t mscCtrl)
{
    markEnabledOutput(mscCtrl, kMsc);
}

void DioOwnership::ReadDioUsage(RegisterAccess& regs)
{
    DioUsage = {kFree, kFree};
    regs.ReadReg(Gpio_Ctrl);
    GpioCtrlWord = regs.RegData;
    markGpio(GpioCtrlWord);
    regs.ReadReg(Alm_Ctrl);
    AlmCtrlWord = regs.RegData;
    markAlarm(AlmCtrlWord);
    regs.ReadReg(Msc_Ctrl);
    MscCtrlWord = regs.RegData;
    markMsc(MscCtrlWord);
}

} // namespace clinora
