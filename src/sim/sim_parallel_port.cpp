// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_parallel_port.h"

#include "chip/parallel_port_pins.h"
#include "chip/spi_frame.h"

namespace clinora::sim {

namespace {
using chip::lpt::kClock;
using chip::lpt::kDataInverted;
using chip::lpt::kSelect;
constexpr std::uint8_t kStatusDataInverted = chip::lpt::kChipOutputInverted;
constexpr int kFramesPerAccess = 2;
} // namespace

bool SimParallelPortWire::enable(std::uint16_t base, std::string& reason)
{
    ++enableCount_;
    setBase(base); // the simulated chip hangs on whichever port the program opens
    reason.clear();
    return true;
}

void SimParallelPortWire::write(std::uint16_t address, std::uint8_t value)
{
    ++writeCount_;
    if (writeLogEnabled_)
        writeLog_.push_back({address, value});
    if (baseKnown_ && address == base_)
        writeData(value);
    // Writes to the status register (and anywhere else) drive nothing the chip sees.
}

void SimParallelPortWire::writeData(std::uint8_t value)
{
    const std::uint8_t before = data_;
    data_ = value;
    const bool wasSelected = before & kSelect;
    const bool selected = data_ & kSelect;

    if (!wasSelected && selected) { // select rises: a frame starts
        outWord_ = chip_.beginFrame();
        inWord_ = 0;
        clocks_ = 0;
        risingEdges_ = 0;
        return;
    }
    if (wasSelected && !selected) { // select falls: the frame ends
        if (clocks_ == chip::kFrameBits) {
            chip_.endFrame(inWord_);
            if (++framesInAccess_ == kFramesPerAccess) {
                framesInAccess_ = 0;
                chip_.endAccess();
            }
        } else
            ++ignoredFrames_;
        clocks_ = 0;
        risingEdges_ = 0;
        return;
    }
    if (selected && !(before & kClock) && (data_ & kClock)) // rising clock edge: the next bit goes out
        ++risingEdges_;
    if (selected && (before & kClock) && !(data_ & kClock)) { // falling clock edge
        const std::uint16_t bit = (data_ & kDataInverted) ? 0 : 1;
        inWord_ = static_cast<std::uint16_t>((inWord_ << 1) | bit);
        ++clocks_;
    }
}

int SimParallelPortWire::chipOutputBit() const
{
    if (!(data_ & kSelect))
        return 1; // not selected: the chip's output floats, pulled high
    // Mode 1: the chip drives bit 15 from the first rising edge on and each next bit from the next
    // rising edge; before the first one its output still floats high.
    if (risingEdges_ == 0)
        return 1;
    if (risingEdges_ > chip::kFrameBits)
        return 0; // shifted out completely
    return (outWord_ >> (chip::kFrameBits - risingEdges_)) & 1;
}

std::uint8_t SimParallelPortWire::read(std::uint16_t address)
{
    if (baseKnown_ && address == base_)
        return data_; // the data register reads back
    if (!baseKnown_ || address != base_ + 1)
        return 0xFF;
    ++statusReadCount_;
    return chipOutputBit() || statusLineStuck_ ? 0x00 : kStatusDataInverted;
}

} // namespace clinora::sim
