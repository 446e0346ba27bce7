// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/welch.h"

#include <cmath>
#include <numbers>

#include "analysis/fft.h"

namespace clinora::analysis {

namespace {
constexpr std::int64_t kLeastSegments = 8;
}

std::int64_t segmentCount(std::int64_t count, std::int64_t segment)
{
    const std::int64_t step = segment / 2;
    return segment < 2 || count < segment ? 0 : (count - step) / step;
}

std::int64_t defaultSegment(std::int64_t count)
{
    std::int64_t best = 0;
    for (std::int64_t length = 2; segmentCount(count, length) >= kLeastSegments; length *= 2)
        best = length;
    return best;
}

Psd welchPsd(std::span<const double> samples, double sampleRate, std::int64_t segment)
{
    const auto count = static_cast<std::int64_t>(samples.size());
    Psd psd;
    if (segment < 2 || segment % 2 != 0 || segment > count)
        return psd;
    psd.segment = segment;
    psd.segments = segmentCount(count, segment);
    const auto length = static_cast<std::size_t>(segment);
    // The periodic Hann window and its power.
    std::vector<double> window(length);
    double power = 0;
    for (std::size_t k = 0; k < length; ++k) {
        window[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(length));
        power += window[k] * window[k];
    }
    RealFft fft(segment);
    const std::span<double> in = fft.input();
    std::vector<double> sum(length / 2 + 1, 0.0);
    for (std::int64_t s = 0; s < psd.segments; ++s) {
        const double* x = samples.data() + s * (segment / 2);
        double mean = 0;
        for (std::size_t k = 0; k < length; ++k)
            mean += x[k];
        mean /= static_cast<double>(length);
        for (std::size_t k = 0; k < length; ++k)
            in[k] = (x[k] - mean) * window[k];
        fft.run();
        const auto out = fft.output();
        for (std::size_t k = 0; k < sum.size(); ++k)
            sum[k] += std::norm(out[k]);
    }
    // One-sided density: every bin but 0 Hz and the Nyquist frequency counts twice.
    const double scale = 1.0 / (sampleRate * power * static_cast<double>(psd.segments));
    psd.frequencies.resize(sum.size());
    psd.density.resize(sum.size());
    for (std::size_t k = 0; k < sum.size(); ++k) {
        const bool edge = k == 0 || k == sum.size() - 1;
        psd.frequencies[k] = static_cast<double>(k) * sampleRate / static_cast<double>(length);
        psd.density[k] = sum[k] * scale * (edge ? 1.0 : 2.0);
    }
    return psd;
}

} // namespace clinora::analysis
