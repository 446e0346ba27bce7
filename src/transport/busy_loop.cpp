// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/busy_loop.h"

namespace clinora {

void BusyLoop::spin(std::int32_t passes)
{
    for (std::int32_t i = 1; i <= passes; ++i) {
        // Tells the compiler the counter may change behind its back, so the loop can be neither
        // removed nor folded into one step: each pass really runs.
        asm volatile("" : "+r"(i));
    }
}

} // namespace clinora
