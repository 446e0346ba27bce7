// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <cstdlib>

namespace clinora::fuzz {

// A property of the input that must hold: when it does not, the fuzzer records the input as a
// finding.
inline void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

} // namespace clinora::fuzz
