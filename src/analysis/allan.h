// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace clinora::analysis {

// The overlapping Allan deviation at one averaging time.
struct AllanPoint {
    double tau = 0; // seconds
    std::int64_t factor = 0; // tau in intervals
    double deviation = 0; // in the samples' unit
    double error = 0; // deviation / sqrt(terms)
    std::int64_t terms = 0; // the number of second differences summed
};

// About ten log-spaced averaging factors per decade, from 1 up to a quarter of `count` samples.
std::vector<std::int64_t> allanFactors(std::int64_t count);

// The overlapping Allan deviation of `samples` (taken `interval` seconds apart) at allanFactors.
// The samples become their running sum (the phase) on the way: the caller hands them over, so
// that a long record is not held twice.
std::vector<AllanPoint> overlappingAllan(std::vector<double>&& samples, double interval);

// The number of samples that give `terms` terms at `factor`.
inline std::int64_t samplesForTerms(std::int64_t factor, std::int64_t terms)
{
    return terms + 2 * factor - 1;
}

} // namespace clinora::analysis
