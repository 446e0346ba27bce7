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

void ParallelPort::SpiShiftOut(std::uint16_t frame)
{
    if (!usable())
        return;
    writeData(kRest);
    writeData(kSelClockLow);
    for (int bit = chip::kFrameBits - 1; bit >= 0; --bit) {
        const bool one = (frame >> bit) & 1;
        // The bit is put on the data line while the clock is high and taken by the chip on the
        // falling edge; the data line then returns to rest.
        writeData(kSelClockHigh);
        writeData(dataLines(kSelected, kClockHigh, one));
        writeData(dataLines(kSelected, !kClockHigh, one));
        writeData(kSelClockLow);
    }
    writeData(kAllLow);
    delay_.Delay(kIdleAfterFrameMs);
}

std::uint16_t ParallelPort::SpiShiftIn(int address)
{
    if (!usable())
        return 0;
    SpiShiftOut(chip::readCommand(address));
    writeData(kRest);
    delay_.Delay(0);
    writeData(kSelClockLow);
    delay_.Delay(0);
    std::uint16_t word = 0;
    for (int bit = chip::kFrameBits - 1; bit >= 0; --bit) {
        writeData(kSelClockHigh);
        delay_.Delay(0);
        if ((io_.read(statusAddress()) & chip::lpt::kChipOutputInverted) == 0)
            word = static_cast<std::uint16_t>(word | (1u << bit));
        writeData(kSelClockLow);
        delay_.Delay(0);
    }
    writeData(kAllLow);
    delay_.Delay(kIdleAfterFrameMs);
    return word;
}

void ParallelPort::InitParallelPort()
{
    if (!usable())
        return;
    io_.write(statusAddress(), chip::lpt::kChipOutputInverted);
    delay_.Delay(kIdleAfterFrameMs);
    writeData(kAllLow);
}

bool ParallelPort::enablePortAccess(std::string& reason)
{
    PortOpened = portAddress_ != 0 && io_.enable(dataAddress(), reason);
    grantedBase_ = PortOpened ? portAddress_ : -1;
    return PortOpened;
}

bool ParallelPort::usable() const
{
    return portAddress_ != 0 && (accessGranted() || !AccessStepNeeded);
}

bool ParallelPort::writeFrames(std::uint16_t first, std::uint16_t second)
{
    if (!usable())
        return false;
    SpiShiftOut(first);
    SpiShiftOut(second);
    return true;
}

bool ParallelPort::readFrames(std::uint16_t command, std::uint16_t& word)
{
    if (!usable()) {
        word = 0;
        return false;
    }
    word = SpiShiftIn(chip::frameAddress(command));
    return true;
}

bool needsPortAccessStep(const std::string& osName)
{
    return osName != "Win95" && osName != "Win98";
}

} // namespace clinora
