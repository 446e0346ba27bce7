#include "registers/dio_usage.h"

#include "registers/register_access.h"

namespace clinora {

void DioOwnership::markEnabledOutput(std::int32_t word, std::int16_t owner)
{
    if ((word & 5) == 5)
        DioUsage[1] = owner;
    if ((word & 5) == 4)
        DioUsage[0] = owner;
}

void DioOwnership::markGpio(std::int32_t gpioCtrl)
{
    if (gpioCtrl & 2)
        DioUsage[1] = kGpio;
    if (gpioCtrl & 1)
        DioUsage[0] = kGpio;
}

void DioOwnership::markAlarm(std::int32_t almCtrl) { markEnabledOutput(almCtrl, kAlarm); }

void DioOwnership::markMsc(std::int32_t mscCtrl) { markEnabledOutput(mscCtrl, kMsc); }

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
