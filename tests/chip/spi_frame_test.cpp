// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "chip/parallel_port_pins.h"
#include "chip/spi_frame.h"

using namespace clinora;

TEST(SpiFrameTest, WriteFramesCarryFlagAddressAndByte)
{
    EXPECT_EQ(chip::writeFrame(0x37, 0x01), 0xB701);
    EXPECT_EQ(chip::writeFrame(0x36, 0x123), 0xB623) << "only the low byte is sent";
    EXPECT_EQ(chip::readCommand(0x0A), 0x0A00);
    EXPECT_EQ(chip::readCommand(0x8A), 0x0A00) << "seven address bits";
}

TEST(SpiFrameTest, DecodingUndoesEncoding)
{
    for (int address : {0x00, 0x3E, 0x51, 0x7F}) {
        const std::uint16_t frame = chip::writeFrame(address, 0xA5);
        EXPECT_TRUE(chip::isWriteFrame(frame));
        EXPECT_EQ(chip::frameAddress(frame), address);
        EXPECT_EQ(chip::frameData(frame), 0xA5);
        EXPECT_FALSE(chip::isWriteFrame(chip::readCommand(address)));
        EXPECT_EQ(chip::frameAddress(chip::readCommand(address)), address);
    }
    EXPECT_EQ(chip::wordAddress(0x37), 0x36);
}

TEST(ParallelPortPinsTest, DataLinesFromNamedPins)
{
    // The data line is inverted: a 1 bit leaves its pin clear.
    EXPECT_EQ(chip::lpt::dataLines(false, false, false), 4);
    EXPECT_EQ(chip::lpt::dataLines(true, false, false), 5);
    EXPECT_EQ(chip::lpt::dataLines(true, true, false), 7);
    EXPECT_EQ(chip::lpt::dataLines(true, true, true), 3);
    EXPECT_EQ(chip::lpt::dataLines(true, false, true), 1);
    EXPECT_EQ(chip::lpt::kChipOutputInverted, 0x40);
}
