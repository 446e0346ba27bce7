// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_board.h"

#include <algorithm>
#include <string>

namespace clinora::sim {

SimBoard::SimBoard(SimClinora& chip, SimParallelPortWire& wire, SimUsbCard& card, SimUsbBus& bus, int cardNumber)
    : chip_(chip), wire_(wire), card_(card), bus_(bus), cardNumber_(cardNumber)
{}

void SimBoard::setMotion(Motion motion)
{
    motion_ = motion;
    for (Axis axis : {Axis::X, Axis::Y}) {
        switch (motion) {
        case Motion::Held:
            chip_.holdTilt(axis, chip_.tiltDegrees(axis));
            break;
        case Motion::Wander:
            chip_.releaseTilt(axis);
            break;
        case Motion::Sweep:
            chip_.sweepTilt(axis);
            break;
        }
    }
}

void SimBoard::setTilt(double xDegrees, double yDegrees)
{
    motion_ = Motion::Held;
    chip_.holdTilt(Axis::X, std::clamp(xDegrees, -kTiltLimitDegrees, kTiltLimitDegrees));
    chip_.holdTilt(Axis::Y, std::clamp(yDegrees, -kTiltLimitDegrees, kTiltLimitDegrees));
}

void SimBoard::setVibrationG(double rms)
{
    chip_.setVibrationG(std::max(rms, 0.0));
}

void SimBoard::setCardPlugged(bool plugged)
{
    if (plugged) {
        card_.unplugged = false;
        card_.causeOfFailures.clear();
        bus_.plug(cardNumber_, card_);
    } else {
        // Requests on a handle still held fail as on a card pulled out, and it leaves the bus.
        card_.unplugged = true;
        card_.causeOfFailures = "The card at Ezusb-" + std::to_string(cardNumber_) + " was unplugged.";
        bus_.unplug(cardNumber_);
    }
}

void SimBoard::setStatusFault(std::uint16_t bit, bool on)
{
    const std::uint16_t bits = chip_.forcedStatus();
    chip_.setForcedStatus(on ? static_cast<std::uint16_t>(bits | bit) : static_cast<std::uint16_t>(bits & ~bit));
}

SimBoard::Readout SimBoard::readout() const
{
    return {chip_.peekRegister(addr::Endurance), chip_.dacOutputCode(), chip_.dacOutputVolts(), chip_.frameCount(),
            chip_.timingViolations()};
}

} // namespace clinora::sim
