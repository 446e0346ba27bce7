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
};

} // namespace clinora
