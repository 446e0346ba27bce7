// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "sim/sim_board.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_usb_adapter.h"

namespace clinora::sim {

// How a card spends time on a clock that runs by itself: busy, until the clock shows it spent.
std::function<void(double seconds)> spendBusy(const Clock& clock);

// What a program runs on with --simulate: one chip behind the parallel-port wire and behind an
// adapter card at Ezusb-0, on the run's clock, and the board that steers them. The logs are off
// (they are for tests; a long run must not grow) and the card spends its word delays on the clock,
// busy, as a real card does.
struct SimulatedHardware {
    SimulatedHardware(const Clock& clock, std::uint32_t seed, std::uint16_t vendorId, std::uint16_t productId);

    SimClinora chip;
    SimParallelPortWire wire{chip};
    SimUsbCard card;
    SimUsbBus bus;
    SimBoard board{chip, wire, card, bus};
};

} // namespace clinora::sim
