// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulated_hardware.h"

namespace clinora::sim {

std::function<void(double seconds)> spendPaced(const Clock& clock, Pacer& pacer)
{
    return [&clock, &pacer](double seconds) {
        const double end = clock.seconds() + seconds;
        pacer.sleepTowards(end);
        while (clock.seconds() < end) {
        }
    };
}

SimulatedHardware::SimulatedHardware(const Clock& clock, std::uint32_t seed, std::uint16_t vendorId,
                                     std::uint16_t productId, Sleeper* sleeper)
    : chip(clock, seed), card(&chip, vendorId, productId), pacer(clock, sleeper)
{
    chip.setFrameLogEnabled(false);
    wire.setWriteLogEnabled(false);
    card.logEnabled = false;
    card.spend = spendPaced(clock, pacer);
    bus.plug(0, card);
}

} // namespace clinora::sim
