// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace clinora {

// The interface choice and the parallel port address, kept in Clinora.cfg between runs.
struct Settings {
    static constexpr std::int16_t kNoInterface = 0;
    static constexpr std::int16_t kParallelPort = 1;
    static constexpr std::int16_t kUsbAdapter = 2;

    std::int16_t Interface = kNoInterface;
    std::int16_t PortAddress = 0; // base I/O address of the parallel port; 0 = none chosen
    std::int16_t Factory = 0; // carried through the configuration file, nothing else
};

} // namespace clinora
