// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/port_io.h"
#include "sim/sim_clinora.h"

namespace clinora::sim {

// One byte written to an I/O address.
struct PortWrite {
    std::uint16_t address;
    std::uint8_t value;
};

// The wires between a PC parallel port and a SimClinora.
//
// Data register (base): bit 0 = chip select (1 while a frame is in progress), bit 1 = clock,
// bit 2 = data to the chip, inverted. Status register (base + 1): bit 6 = the chip's data output,
// inverted; every other status bit reads 0.
//
// The chip works in SPI mode 1 (clock idle low): it takes its input bit on each falling clock edge
// while selected and changes its output on each rising edge, most significant bit first: bit 15
// from the first rising edge, the next bit from each rising edge after it. Before the first rising
// edge of a frame its output still floats high, so a program that reads the line before it raises
// the clock sees each bit one cell late. When select falls after exactly 16 falling edges the frame
// takes effect; a select cycle with any other number of clocks is ignored by the chip.
//
// The chip learns where each register access ends: every register access on this port is two
// frames, so an access ends at every second complete frame.
//
// The port works at any base address: each enable() moves it there. Like a real port it answers
// only where access was granted: before an enable(), and at any address other than the data
// register and the status register, writes are logged and otherwise ignored and reads return
// 0xFF. The data register reads back what was written.
class SimParallelPortWire final : public PortIo {
public:
    explicit SimParallelPortWire(SimClinora& chip) : chip_(chip) {}

    bool enable(std::uint16_t base, std::string& reason) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t read(std::uint16_t address) override;
    // The simulated port always answers.
    const std::string& lastError() const override { return noError_; }
    // The port given back: it answers nowhere until the next enable().
    void release() override { baseKnown_ = false; }

    // ---- Test interface ---------------------------------------------------------------------
    bool baseKnown() const { return baseKnown_; }
    std::uint16_t base() const { return base_; }
    // Moves the port to another base address (a different port card, as it were).
    void setBase(std::uint16_t base)
    {
        base_ = base;
        baseKnown_ = true;
    }
    int enableCount() const { return enableCount_; }

    const std::vector<PortWrite>& writeLog() const { return writeLog_; }
    void clearWriteLog() { writeLog_.clear(); }
    void setWriteLogEnabled(bool enabled) { writeLogEnabled_ = enabled; }
    bool writeLogEnabled() const { return writeLogEnabled_; }
    std::uint64_t writeCount() const { return writeCount_; }
    std::uint64_t statusReadCount() const { return statusReadCount_; }

    // Last byte written to the data register, and the chip's data output line level (1 or 0).
    std::uint8_t dataRegister() const { return data_; }
    int chipOutputBit() const;
    // Select cycles that the chip ignored because they did not have 16 clocks.
    std::uint64_t ignoredFrames() const { return ignoredFrames_; }

    // ---- Fault injection --------------------------------------------------------------------
    // The status line stuck (a broken cable, a port card at fault): the program reads the data
    // line as always high, whatever the chip says.
    void setStatusLineStuck(bool stuck) { statusLineStuck_ = stuck; }
    bool statusLineStuck() const { return statusLineStuck_; }

private:
    void writeData(std::uint8_t value);

    SimClinora& chip_;
    const std::string noError_;
    bool baseKnown_ = false;
    std::uint16_t base_ = 0;
    int enableCount_ = 0;

    std::uint8_t data_ = 0; // data register (only bits 0..2 reach the chip)
    std::uint16_t outWord_ = 0; // word the chip shifts out in the current frame
    std::uint16_t inWord_ = 0; // bits the chip has received in the current frame
    int clocks_ = 0; // falling clock edges in the current frame
    int risingEdges_ = 0; // rising clock edges in the current frame

    std::vector<PortWrite> writeLog_;
    bool writeLogEnabled_ = true;
    std::uint64_t writeCount_ = 0;
    std::uint64_t statusReadCount_ = 0;
    std::uint64_t ignoredFrames_ = 0;
    int framesInAccess_ = 0;
    bool statusLineStuck_ = false;
};

} // namespace clinora::sim
