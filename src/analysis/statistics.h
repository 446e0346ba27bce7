// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>

namespace clinora::analysis {

struct Statistics {
    std::int64_t count = 0;
    double mean = 0;
    double standardDeviation = 0; // of the sample (n - 1 in the denominator)
    double minimum = 0;
    double maximum = 0;
    double peakToPeak = 0;
};

Statistics statisticsOf(std::span<const double> samples);

} // namespace clinora::analysis
