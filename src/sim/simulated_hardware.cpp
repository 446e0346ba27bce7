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
                                     std::uint16_t productId, int cards)
    : chip(clock, seed), card(&chip, vendorId, productId)
{
    chip.setFrameLogEnabled(false);
    wire.setWriteLogEnabled(false);
    card.logEnabled = false;
    card.spend = spendBusy(clock);
    bus.plug(0, card);
    for (int n = 1; n < cards && n < kMaxCards; ++n) {
        auto& c = moreChips_.emplace_back(std::make_unique<SimClinora>(clock, seed + static_cast<std::uint32_t>(n)));
        c->setFrameLogEnabled(false);
        auto& more = moreCards_.emplace_back(std::make_unique<SimUsbCard>(c.get(), vendorId, productId));
        more->logEnabled = false;
        more->spend = spendBusy(clock);
        bus.plug(n, *more);
    }
}

SimClinora& SimulatedHardware::chipOnCard(int number)
{
    return number <= 0 ? chip : *moreChips_.at(static_cast<std::size_t>(number - 1));
}

} // namespace clinora::sim
