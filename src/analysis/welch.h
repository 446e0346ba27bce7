// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace clinora::analysis {

// A one-sided power spectral density by Welch's method: periodic Hann window, each segment's
// mean removed, segments overlapping by half, averaged.
struct Psd {
    std::vector<double> frequencies; // Hz, from 0 to the Nyquist frequency
    std::vector<double> density; // unit^2/Hz
    std::int64_t segment = 0; // samples per segment
    std::int64_t segments = 0; // segments averaged
};

// The largest power of two that still gives at least 8 half-overlapped segments of `count`
// samples; 0 when not even segments of 4 do.
std::int64_t defaultSegment(std::int64_t count);

// The number of half-overlapped segments of `segment` samples in `count`.
std::int64_t segmentCount(std::int64_t count, std::int64_t segment);

// Empty when `segment` is below 4 or above the sample count, or odd.
Psd welchPsd(std::span<const double> samples, double sampleRate, std::int64_t segment);

} // namespace clinora::analysis
