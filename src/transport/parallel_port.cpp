// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/parallel_port.h"

#include "chip/parallel_port_pins.h"
#include "chip/spi_frame.h"

namespace clinora {

namespace {

using chip::lpt::dataLines;

// Every line low: the port between accesses.
constexpr std::uint8_t kAllLow = 0;
// The idle gap after a select cycle.
constexpr float kIdleAfterFrameMs = 0.1f;

// The line states of a select cycle. Between clock pulses the data line rests at a 0 bit.
constexpr bool kSelected = true;
constexpr bool kClockHigh = true;
constexpr std::uint8_t kRest = dataLines(!kSelected, !kClockHigh, false);
constexpr std::uint8_t kSelClockLow = dataLines(kSelected, !kClockHigh, false);
constexpr std::uint8_t kSelClockHigh = dataLines(kSelected, kClockHigh, false);

} // namespace

bool ParallelPort::SpiShiftOut(std::uint16_t frame)
{
    if (!usable())
        return false;
    if (!writeData(kRest) || !writeData(kSelClockLow))
        return false;
    for (int bit = chip::kFrameBits - 1; bit >= 0; --bit) {
        const bool one = (frame >> bit) & 1;
        // The bit is put on the data line while the clock is high and taken by the chip on the
        // falling edge; the data line then returns to rest.
        if (!writeData(kSelClockHigh) || !writeData(dataLines(kSelected, kClockHigh, one)) ||
            !writeData(dataLines(kSelected, !kClockHigh, one)) || !writeData(kSelClockLow))
            return false;
    }
    if (!writeData(kAllLow))
        return false;
    delay_.Delay(kIdleAfterFrameMs);
    return true;
}

std::uint16_t ParallelPort::SpiShiftIn(int address)
{
    if (!usable() || !SpiShiftOut(chip::readCommand(address)))
        return 0;
    if (!writeData(kRest))
        return 0;
    delay_.Delay(0);
    if (!writeData(kSelClockLow))
        return 0;
    delay_.Delay(0);
    std::uint16_t word = 0;
    for (int bit = chip::kFrameBits - 1; bit >= 0; --bit) {
        if (!writeData(kSelClockHigh))
            return 0;
        delay_.Delay(0);
        const std::uint8_t status = io_.read(statusAddress());
        if (portFailed())
            return 0;
        if ((status & chip::lpt::kChipOutputInverted) == 0)
            word = static_cast<std::uint16_t>(word | (1u << bit));
        if (!writeData(kSelClockLow))
            return 0;
        delay_.Delay(0);
    }
    if (!writeData(kAllLow))
        return 0;
    delay_.Delay(kIdleAfterFrameMs);
    return word;
}

void ParallelPort::InitParallelPort()
{
    if (!usable())
        return;
    io_.write(statusAddress(), chip::lpt::kChipOutputInverted);
    if (portFailed())
        return (void)transferWentThrough();
    delay_.Delay(kIdleAfterFrameMs);
    writeData(kAllLow);
    transferWentThrough();
}

bool ParallelPort::enablePortAccess(std::string& reason)
{
    failureSaid_ = false;
    if (portAddress_ != 0 && !addressFits()) {
        // Not even asked of the port: its status register would be at I/O address 0.
        reason =
            "No parallel port can sit at " + portAddressText(dataAddress()) + ": its registers would lie past FFFFh.";
        PortOpened = false;
    } else {
        PortOpened = portAddress_ != 0 && io_.enable(dataAddress(), reason);
    }
    grantedBase_ = PortOpened ? portAddress_ : -1;
    return PortOpened;
}

bool ParallelPort::usable() const
{
    return portAddress_ != 0 && addressFits() && (accessGranted() || !AccessStepNeeded);
}

bool ParallelPort::transferWentThrough()
{
    if (!portFailed())
        return true;
    if (!failureSaid_) {
        failureSaid_ = true;
        const std::string text =
            "The parallel port at " + portAddressText(dataAddress()) + " stopped answering.\n" + io_.lastError();
        // The port is given back before the user is told, so that nothing holds it meanwhile.
        io_.release();
        PortOpened = false;
        grantedBase_ = -1;
        ui_.message(text);
    }
    return false;
}

bool ParallelPort::writeFrames(std::uint16_t first, std::uint16_t second)
{
    if (!usable())
        return false;
    const bool sent = SpiShiftOut(first) && SpiShiftOut(second);
    return transferWentThrough() && sent;
}

bool ParallelPort::readFrames(std::uint16_t command, std::uint16_t& word)
{
    if (!usable()) {
        word = 0;
        return false;
    }
    word = SpiShiftIn(chip::frameAddress(command));
    return transferWentThrough();
}

bool needsPortAccessStep(const std::string& osName)
{
    return osName != "Win95" && osName != "Win98";
}

} // namespace clinora
