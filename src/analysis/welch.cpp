// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/welch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <immintrin.h>

#include "analysis/fft.h"

namespace clinora::analysis {

namespace {

constexpr std::int64_t kLeastSegments = 8;
constexpr std::int64_t kLeastSegment = 4;

// The squared magnitudes of one segment's windowed spectrum come from the transform X of the plain
// segment (bins 0 .. L/2): the periodic Hann window 0.5 - 0.5 cos(2 pi n / L) is, in the
// frequency domain, exactly 0.5 X[k] - 0.25 (X[k - 1] + X[k + 1]); removing the segment's mean
// sets X[0], which is L times the mean, to 0. No window array, no second pass over the samples.
// The bins are read as their real and imaginary parts side by side (`z`: re, im, re, im, ...).

// The powers of bins k = from .. to - 1 (1 < from, to < L/2) into p[0 ..].
void powersPlain(const double* z, std::size_t from, std::size_t to, double* p)
{
    for (std::size_t k = from; k < to; ++k) {
        const double* x = z + 2 * k;
        const double re = 0.5 * x[0] - 0.25 * (x[-2] + x[2]);
        const double im = 0.5 * x[1] - 0.25 * (x[-1] + x[3]);
        p[k - from] = re * re + im * im;
    }
}

// The windowed bins at x and x + 2 squared, part by part: re^2, im^2, re^2, im^2.
__attribute__((target("avx2"))) inline __m256d windowedSquares(const double* x)
{
    const __m256d t = _mm256_sub_pd(
        _mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_loadu_pd(x)),
        _mm256_mul_pd(_mm256_set1_pd(0.25), _mm256_add_pd(_mm256_loadu_pd(x - 2), _mm256_loadu_pd(x + 2))));
    return _mm256_mul_pd(t, t);
}

// powersPlain four bins at a time, with the same steps in the same order (no FMA): the same powers.
__attribute__((target("avx2"))) void powersAvx2(const double* z, std::size_t from, std::size_t to, double* p)
{
    std::size_t k = from;
    for (; k + 4 <= to; k += 4) {
        // Pairwise sums: bins k, k + 2, k + 1, k + 3, put in order.
        const __m256d sums = _mm256_hadd_pd(windowedSquares(z + 2 * k), windowedSquares(z + 2 * k + 4));
        _mm256_storeu_pd(p + (k - from), _mm256_permute4x64_pd(sums, 0b11011000));
    }
    powersPlain(z, k, to, p + (k - from));
}

// How a segment's powers join the sums: the first segment's start them, the others add to them,
// and the last one's also scale them into the one-sided density, in which every bin but 0 Hz and
// the Nyquist frequency (`half`) counts twice.
struct Join {
    bool first = false;
    bool last = false;
    double scale = 1;
    std::size_t half = 0;

    // Bins k .. k + count - 1 of the sums, from their powers p[0 .. count - 1].
    void operator()(double* sum, std::size_t k, const double* p, std::size_t count) const
    {
        double* s = sum + k;
        if (last)
            for (std::size_t i = 0; i < count; ++i) {
                const bool edge = k + i == 0 || k + i == half;
                s[i] = (first ? p[i] : s[i] + p[i]) * scale * (edge ? 1.0 : 2.0);
            }
        else if (first)
            std::copy_n(p, count, s);
        else
            for (std::size_t i = 0; i < count; ++i)
                s[i] += p[i];
    }
};

// One segment's windowed powers joined into the sums, in one pass over its spectrum, a block of
// bins at a time.
void addWindowedPower(const double* z, double* sum, const Join& join)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const std::size_t half = join.half; // at least 2
    auto power = [](double re, double im) { return re * re + im * im; };
    // X[-1] and X[L/2 + 1] are the conjugates of X[1] and X[L/2 - 1]; X[0] is 0.
    const double* h = z + 2 * half;
    const std::array<double, 3> edges = {
        power(-0.25 * (z[2] + z[2]), -0.25 * (z[3] - z[3])),
        power(0.5 * z[2] - 0.25 * z[4], 0.5 * z[3] - 0.25 * z[5]),
        power(0.5 * h[0] - 0.25 * (h[-2] + h[-2]), 0.5 * h[1] - 0.25 * (h[-1] - h[-1])),
    };
    join(sum, 0, edges.data(), 2);
    constexpr std::size_t kBlock = 512;
    std::array<double, kBlock> p;
    for (std::size_t k = 2; k < half; k += kBlock) {
        const std::size_t to = std::min(k + kBlock, half);
        (avx2 ? powersAvx2 : powersPlain)(z, k, to, p.data());
        join(sum, k, p.data(), to - k);
    }
    join(sum, half, &edges[2], 1);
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
    // The sums of the segments' powers, turned into the density by the last segment's pass.
    const double scale = 1.0 / (sampleRate * power * static_cast<double>(psd.segments));
    psd.density.resize(length / 2 + 1);
    for (std::int64_t s = 0; s < psd.segments; ++s) {
        fft.run(samples.data() + s * (segment / 2));
        const Join join{s == 0, s == psd.segments - 1, scale, length / 2};
        addWindowedPower(reinterpret_cast<const double*>(fft.output().data()), psd.density.data(), join);
    }
    psd.frequencies.resize(psd.density.size());
    for (std::size_t k = 0; k < psd.frequencies.size(); ++k)
        psd.frequencies[k] = static_cast<double>(k) * sampleRate / static_cast<double>(length);
    return psd;
}

} // namespace clinora::analysis
