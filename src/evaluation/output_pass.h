// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace clinora {

class RegisterAccess;

// One output pass: the nine reads behind "Read" and behind every pass of the read loop, in the
// chip's order: the output rows 1..8 (seven outputs and register 8), then Status. Both programs
// read a pass only through readOutputPass, so the way a pass reaches the chip lives in one place.
struct OutputPass {
    static constexpr int kRows = 8; // rows 1..8
    static constexpr int kOutputs = 7; // rows 1..7, the measured outputs

    std::array<double, kRows> values{}; // engineering values of rows 1..8 (element 0 = row 1)
    std::array<std::int32_t, kRows> words{}; // their decoded register contents
    std::array<bool, kOutputs> outputNewData{}; // each output's own new-data bit (rows 1..7)
    bool newData = false; // some output carried its new-data bit
    bool alarm = false; // some output carried its error/alarm bit
    std::int32_t status = 0; // the Status register
    bool outputsReachedChip = false; // every read of rows 1..8 reached the chip
    bool statusReachedChip = false; // the Status read reached the chip

    double value(int row) const { return values.at(static_cast<std::size_t>(row - 1)); }
    bool reachedChip() const { return outputsReachedChip && statusReachedChip; }
    // The flags as the main window shows them.
    const char* newDataCaption() const { return newData ? "New" : "Old"; }
    const char* alarmCaption() const { return alarm ? "Alarm" : "OK"; }
};

// Reads one pass.
OutputPass readOutputPass(RegisterAccess& regs);

// The read loops' rest after each pass, in both programs. It is owed to the chip from the
// pass's last access (DelayTimer::owe), so whatever the loop does before the next pass (showing,
// logging, events) counts toward it; the user's pause between passes comes on top of it.
inline constexpr float kRestAfterPassMs = 1.0f;
// The user's pause between passes goes in this many slices, with events or a stop check between.
inline constexpr int kPauseSlices = 10;

// The flags the Status register carries, top to bottom as the main window shows them.
struct StatusFlag {
    const char* caption;
    std::uint16_t bit;
};
extern const std::array<StatusFlag, 8> kStatusFlags;

} // namespace clinora
