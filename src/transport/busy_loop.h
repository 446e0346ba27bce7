// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace clinora {

// The empty counting loop that all pauses are made of. Delay and its calibration spin through
// the same loop, so the measured count holds for every pause.
class BusyLoop {
public:
    virtual ~BusyLoop() = default;
    virtual void spin(std::int32_t passes);
};

} // namespace clinora
