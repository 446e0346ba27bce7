// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/pacer.h"
#include "sim/sim_board.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_usb_adapter.h"

namespace clinora::sim {

// How a card spends time on a clock that runs by itself: asleep for most of it (`pacer`), then
// busy until the clock shows it spent. A pacer without a sleeper spends it all busy.
std::function<void(double seconds)> spendPaced(const Clock& clock, Pacer& pacer);

// What a program runs on with --simulate: one chip behind the parallel-port wire and behind an
// adapter card at Ezusb-0, on the run's clock, and the board that steers them. The logs are off
// (they are for tests; a long run must not grow) and the card spends its word delays on the clock,
// as a real card does: asleep for most of each when given a sleeper, busy otherwise.
//
// With more than one card (`cards`, 1 to 4), cards Ezusb-1 and up each carry a chip of their own
// (seeded seed + N); the parallel port keeps card 0's chip.
struct SimulatedHardware {
    static constexpr int kMaxCards = 4;

    SimulatedHardware(const Clock& clock, std::uint32_t seed, std::uint16_t vendorId, std::uint16_t productId,
                      int cards = 1, Sleeper* sleeper = nullptr);

    SimClinora chip;
    SimParallelPortWire wire{chip};
    SimUsbCard card;
    Pacer pacer; // the card's, before the bus that holds the card
    SimUsbBus bus;
    SimBoard board{chip, wire, card, bus};

    // The chip on card `number` (0 is `chip`).
    SimClinora& chipOnCard(int number);
    int cards() const { return 1 + static_cast<int>(more_.size()); }
    // The boards that steer each card's chip, card 0's first.
    std::vector<SimBoard*> boards();

private:
    // A card after the first, with a chip of its own (its port wire leads nowhere).
    struct MoreCard {
        MoreCard(const Clock& clock, std::uint32_t seed, std::uint16_t vendorId, std::uint16_t productId,
                 SimUsbBus& bus, int number, Sleeper* sleeper);
        SimClinora chip;
        SimParallelPortWire wire{chip};
        SimUsbCard card;
        Pacer pacer;
        SimBoard board;
    };
    std::vector<std::unique_ptr<MoreCard>> more_;
};

} // namespace clinora::sim
