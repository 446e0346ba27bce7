// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/welch.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "analysis/fft.h"

namespace clinora::analysis {

namespace {

constexpr std::int64_t kLeastSegments = 8;
constexpr std::int64_t kLeastSegment = 4;

// Adds to `sum` the squared magnitudes of one segment's windowed spectrum, from the transform X of
// the plain segment (bins 0 .. L/2). The periodic Hann window 0.5 - 0.5 cos(2 pi n / L) is, in
// the frequency domain, exactly 0.5 X[k] - 0.25 (X[k - 1] + X[k + 1]); removing the segment's
// mean sets X[0], which is L times the mean, to 0. No window array, no second pass over the
// samples.
void addWindowedPower(std::span<const std::complex<double>> x, std::vector<double>& sum)
{
    const std::size_t half = x.size() - 1; // L/2, at least 2
    auto add = [&](std::size_t k, std::complex<double> y) { sum[k] += y.real() * y.real() + y.imag() * y.imag(); };
    // X[-1] and X[L/2 + 1] are the conjugates of X[1] and X[L/2 - 1]; X[0] is 0.
    add(0, -0.25 * (std::conj(x[1]) + x[1]));
    add(1, 0.5 * x[1] - 0.25 * x[2]);
    for (std::size_t k = 2; k < half; ++k)
        add(k, 0.5 * x[k] - 0.25 * (x[k - 1] + x[k + 1]));
    add(half, 0.5 * x[half] - 0.25 * (x[half - 1] + std::conj(x[half - 1])));
}

} // namespace

std::int64_t segmentCount(std::int64_t count, std::int64_t segment)
{
    const std::int64_t step = segment / 2;
    return segment < 2 || count < segment ? 0 : (count - step) / step;
}

std::int64_t defaultSegment(std::int64_t count)
{
    std::int64_t best = 0;
    for (std::int64_t length = kLeastSegment; segmentCount(count, length) >= kLeastSegments; length *= 2)
        best = length;
    return best;
}

Psd welchPsd(std::span<const double> samples, double sampleRate, std::int64_t segment)
{
    const auto count = static_cast<std::int64_t>(samples.size());
    Psd psd;
    if (segment < kLeastSegment || segment % 2 != 0 || segment > count)
        return psd;
    psd.segment = segment;
    psd.segments = segmentCount(count, segment);
    const auto length = static_cast<std::size_t>(segment);
    // The periodic Hann window's power: the sum of its squares, 3 L / 8.
    const double power = 3.0 * static_cast<double>(length) / 8.0;
    RealFft fft(segment);
    const std::span<double> in = fft.input();
    std::vector<double> sum(length / 2 + 1, 0.0);
    for (std::int64_t s = 0; s < psd.segments; ++s) {
        std::copy_n(samples.data() + s * (segment / 2), length, in.data());
        fft.run();
        addWindowedPower(fft.output(), sum);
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
