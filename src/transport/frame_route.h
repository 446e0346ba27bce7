// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace clinora {

// A way to the chip that carries the two frames of a register access: the parallel port or the
// USB adapter. RegisterAccess sends every access through the route the Interface setting picks.
class FrameRoute {
public:
    virtual ~FrameRoute() = default;
    // Sends two write frames, the first before the second. False when nothing was sent.
    virtual bool writeFrames(std::uint16_t first, std::uint16_t second) = 0;
    // Sends the read command and returns in `word` what the chip answered during the frame that
    // follows it. False when no transfer happened; `word` then holds the previous transfer's word.
    virtual bool readFrames(std::uint16_t command, std::uint16_t& word) = 0;

    // Reads several registers in one go, when the route can: each command goes out in turn and
    // the chip's answer to each comes back in `words`, each answer owed the chip's read pause
    // before the next word. Routes that cannot answer false without sending anything, and the
    // caller reads register by register. `sent` is true when a transfer was tried.
    virtual bool readBurst(const std::uint16_t* commands, int count, std::uint16_t* words, bool& sent)
    {
        (void)commands, (void)count, (void)words;
        sent = false;
        return false;
    }
    // The reads in one go are over for now: the route puts back what it changed for them.
    virtual void endBursts() {}
};

} // namespace clinora
