// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>

namespace clinora::analysis {

Statistics statisticsOf(std::span<const double> samples)
{
    Statistics s;
    s.count = static_cast<std::int64_t>(samples.size());
    if (samples.empty())
        return s;
    double sum = 0;
    s.minimum = samples.front();
    s.maximum = samples.front();
    for (const double v : samples) {
        sum += v;
        s.minimum = std::min(s.minimum, v);
        s.maximum = std::max(s.maximum, v);
    }
    s.mean = sum / static_cast<double>(s.count);
    // Two passes: the squares of the deviations from the mean, free of cancellation.
    double squares = 0;
    for (const double v : samples)
        squares += (v - s.mean) * (v - s.mean);
    s.standardDeviation = s.count > 1 ? std::sqrt(squares / static_cast<double>(s.count - 1)) : 0.0;
    s.peakToPeak = s.maximum - s.minimum;
    return s;
}

} // namespace clinora::analysis
