// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace clinora {

class RegisterAccess;

// Which function drives each of the two digital pins, and the working copies of the three
// control registers that decide it. Nothing in the chip stops two functions from claiming one
// pin, so the windows consult this record before giving a pin away.
class DioOwnership {
public:
    static constexpr std::int16_t kFree = 0;
    static constexpr std::int16_t kGpio = 1;
    static constexpr std::int16_t kAlarm = 2;
    static constexpr std::int16_t kMsc = 3;

    // Re-reads Gpio_Ctrl, Alm_Ctrl and Msc_Ctrl into the working copies and recomputes both
    // pins; a pin claimed by several functions ends up with the last: MSC over alarm over GPIO.
    void ReadDioUsage(RegisterAccess& regs);

    // The marking rules: each raises marks from a control word and never lowers one.
    void markGpio(std::int32_t gpioCtrl);
    void markAlarm(std::int32_t almCtrl);
    void markMsc(std::int32_t mscCtrl);

    std::array<std::int16_t, 2> DioUsage{kFree, kFree}; // index = pin (DIO0, DIO1)
    std::int32_t AlmCtrlWord = 0;
    std::int32_t MscCtrlWord = 0;
    std::int32_t GpioCtrlWord = 0;

private:
    // Alm_Ctrl and Msc_Ctrl put an output on a pin when their output is enabled.
    void markEnabledOutput(std::int32_t word, std::int16_t owner);
};

} // namespace clinora
