#include "transport/parallel_port.h"

namespace clinora {

namespace {

// Data register patterns.
constexpr std::uint8_t kIdle = 0;
constexpr std::uint8_t kRest = 4;          // not selected, data line at rest
constexpr std::uint8_t kSelLow = 5;        // selected, clock low, data at rest (or a 0 bit)
constexpr std::uint8_t kSelHigh = 7;       // selected, clock high, data at rest (or a 0 bit)
constexpr std::uint8_t kSelHighOne = 3;    // selected, clock high, a 1 bit
constexpr std::uint8_t kSelLowOne = 1;     // selected, clock low, a 1 bit
constexpr std::uint8_t kChipDataOut = 0x40; // status bit 6, inverted

} // namespace

void ParallelPort::SpiShiftOut(std::uint16_t frame)
{
    if (!active())
        return;
    writeData(kRest);
    writeData(kSelLow);
    for (int bit = 15; bit >= 0; --bit) {
        const bool one = (frame >> bit) & 1;
        writeData(kSelHigh);
        writeData(one ? kSelHighOne : kSelHigh);
        writeData(one ? kSelLowOne : kSelLow);
        writeData(kSelLow);
    }
    writeData(kIdle);
    delay_.Delay(0.1f);
}

std::uint16_t ParallelPort::SpiShiftIn(int address)
{
    if (!active())
        return 0;
    SpiShiftOut(static_cast<std::uint16_t>((address & 0x7F) * 256));
    writeData(kRest);
    delay_.Delay(0);
    writeData(kSelLow);
    delay_.Delay(0);
    std::uint16_t word = 0;
    for (int bit = 15; bit >= 0; --bit) {
        writeData(kSelHigh);
        delay_.Delay(0);
        if ((io_.read(statusAddress()) & kChipDataOut) == 0)
            word = static_cast<std::uint16_t>(word | (1u << bit));
        writeData(kSelLow);
        delay_.Delay(0);
    }
    writeData(kIdle);
    delay_.Delay(0.1f);
    return word;
}

void ParallelPort::InitParallelPort()
{
    if (!active())
        return;
    io_.write(statusAddress(), kChipDataOut);
    delay_.Delay(0.1f);
    writeData(kIdle);
}

bool ParallelPort::enablePortAccess(std::string& reason)
{
    PortOpened = settings_.PortAddress != 0 && io_.enable(dataAddress(), reason);
    grantedBase_ = PortOpened ? settings_.PortAddress : -1;
    return PortOpened;
}

bool ParallelPort::usable() const
{
    return settings_.PortAddress != 0 && (accessGranted() || !needsPortAccessStep(OSName));
}

bool needsPortAccessStep(const std::string& osName)
{
    return osName != "Win95" && osName != "Win98";
}

} // namespace clinora
