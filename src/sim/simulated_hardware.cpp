// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulated_hardware.h"

namespace clinora::sim {

std::function<void(double seconds)> spendBusy(const Clock& clock)
{
    return [&clock](double seconds) {
        const double end = clock.seconds() + seconds;
        while (clock.seconds() < end) {
        }
    };
}

SimulatedHardware::SimulatedHardware(const Clock& clock, std::uint32_t seed, std::uint16_t vendorId,
                                     std::uint16_t productId)
    : chip(clock, seed), card(&chip, vendorId, productId)
{
    chip.setFrameLogEnabled(false);
    wire.setWriteLogEnabled(false);
    card.logEnabled = false;
    card.spend = spendBusy(clock);
    bus.plug(0, card);
}

} // namespace clinora::sim
