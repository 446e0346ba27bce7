// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/allan.h"

#include <cmath>

namespace clinora::analysis {

namespace {

constexpr int kPerDecade = 10;

// The sum over i = 0 .. count - 1 of (x[i + 2m] - 2 x[i + m] + x[i])^2, in four independent
// sums so that the adds overlap.
double sumOfSecondDifferences(const double* x, std::int64_t m, std::int64_t count)
{
    const double* a = x;
    const double* b = x + m;
    const double* c = x + 2 * m;
    double s[4] = {0, 0, 0, 0};
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int j = 0; j < 4; ++j) {
            const double d = c[i + j] - 2 * b[i + j] + a[i + j];
            s[j] += d * d;
        }
    for (; i < count; ++i) {
        const double d = c[i] - 2 * b[i] + a[i];
        s[0] += d * d;
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
}

} // namespace

std::vector<std::int64_t> allanFactors(std::int64_t count)
{
    std::vector<std::int64_t> factors;
    const std::int64_t last = count / 4;
    for (int k = 0;; ++k) {
        const auto m = static_cast<std::int64_t>(std::llround(std::pow(10.0, k / static_cast<double>(kPerDecade))));
        if (m > last)
            break;
        if (factors.empty() || m != factors.back())
            factors.push_back(m);
    }
    return factors;
}

std::vector<AllanPoint> overlappingAllan(std::vector<double>&& samples, double interval)
{
    const auto n = static_cast<std::int64_t>(samples.size());
    const std::vector<std::int64_t> factors = allanFactors(n);
    if (factors.empty())
        return {};
    // The phase x(k) = sum of the first k samples less their mean (x(0) = 0), kept in place:
    // element k - 1 holds x(k). Removing the mean keeps the running sum small and exact enough.
    double mean = 0;
    for (const double v : samples)
        mean += v;
    mean /= static_cast<double>(n);
    double running = 0;
    for (double& v : samples) {
        running += v - mean;
        v = running;
    }
    const double* x = samples.data();   // x[k - 1] holds x(k); x(0) is 0
    std::vector<AllanPoint> points;
    points.reserve(factors.size());
    for (const std::int64_t m : factors) {
        // Terms i = 0 .. n - 2m: (x(i + 2m) - 2 x(i + m) + x(i))^2 over n + 1 phase points.
        const std::int64_t terms = n + 1 - 2 * m;
        const double first = x[2 * m - 1] - 2 * x[m - 1];
        const double sum = first * first + sumOfSecondDifferences(x, m, terms - 1);
        const double deviation = std::sqrt(sum / (2.0 * static_cast<double>(terms))) / static_cast<double>(m);
        points.push_back({static_cast<double>(m) * interval, m, deviation,
                          deviation / std::sqrt(static_cast<double>(terms)), terms});
    }
    return points;
}

} // namespace clinora::analysis
