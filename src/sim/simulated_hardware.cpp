// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulated_hardware.h"

namespace clinora::sim {

std::function<void(double seconds)> spendPaced(const Clock& clock, Pacer& pacer)
{
    return [&clock, &pacer](double seconds) {
        const double end = clock.seconds() + seconds;
        pacer.sleepTowards(end);
        while (clock.seconds() < end) {}
    };
}

namespace {

// A card of a program's run: no logs (they are for tests; a long run must not grow), its time
// spent on the clock, plugged in at `number`.
void plugQuietly(const Clock& clock, SimClinora& chip, SimParallelPortWire& wire, SimUsbCard& card, Pacer& pacer,
                 SimUsbBus& bus, int number)
{
    chip.setFrameLogEnabled(false);
    wire.setWriteLogEnabled(false);
    card.logEnabled = false;
    card.spend = spendPaced(clock, pacer);
    bus.plug(number, card);
}

} // namespace

SimulatedHardware::SimulatedHardware(const Clock& clock, std::uint32_t seed, std::uint16_t vendorId,
                                     std::uint16_t productId, int cards, Sleeper* sleeper)
    : chip(clock, seed), card(&chip, vendorId, productId), pacer(clock, sleeper)
{
    plugQuietly(clock, chip, wire, card, pacer, bus, 0);
    for (int n = 1; n < cards && n < kMaxCards; ++n)
        more_.push_back(std::make_unique<MoreCard>(clock, seed + static_cast<std::uint32_t>(n), vendorId, productId,
                                                   bus, n, sleeper));
}

SimulatedHardware::MoreCard::MoreCard(const Clock& clock, std::uint32_t seed, std::uint16_t vendorId,
                                      std::uint16_t productId, SimUsbBus& bus, int number, Sleeper* sleeper)
    : chip(clock, seed), card(&chip, vendorId, productId), pacer(clock, sleeper), board(chip, wire, card, bus, number)
{
    plugQuietly(clock, chip, wire, card, pacer, bus, number);
}

SimClinora& SimulatedHardware::chipOnCard(int number)
{
    return number <= 0 ? chip : more_.at(static_cast<std::size_t>(number - 1))->chip;
}

std::vector<SimBoard*> SimulatedHardware::boards()
{
    std::vector<SimBoard*> all{&board};
    for (auto& m : more_)
        all.push_back(&m->board);
    return all;
}

} // namespace clinora::sim
