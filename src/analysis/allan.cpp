// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/allan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

namespace clinora::analysis {

namespace {

constexpr int kPerDecade = 10;

// Runs of this many terms at a time, for every factor, so that the run's first stream stays in
// the cache for all factors and the short factors' streams all lie within it.
constexpr std::int64_t kTile = 8192;
// Records from this length on are summed on two threads.
constexpr std::int64_t kParallelFrom = 1 << 20;

// Adds to `sums` the squares of x[i + 2m] - 2 x[i + m] + x[i] over i = from .. to - 1, in four
// independent sums so that the adds overlap.
void addSecondDifferences(const double* x, std::int64_t m, std::int64_t from, std::int64_t to,
                          std::array<double, 4>& sums)
{
    const double* a = x;
    const double* b = x + m;
    const double* c = x + 2 * m;
    std::int64_t i = from;
    for (; i + 4 <= to; i += 4)
        for (int j = 0; j < 4; ++j) {
            const double d = c[i + j] - 2 * b[i + j] + a[i + j];
            sums[static_cast<std::size_t>(j)] += d * d;
        }
    for (; i < to; ++i) {
        const double d = c[i] - 2 * b[i] + a[i];
        sums[0] += d * d;
    }
}

// Adds to `partial` each factor's sum over the tiles that start in [from, to).
void addTiles(const double* x, std::int64_t n, const std::vector<std::int64_t>& factors, std::int64_t from,
              std::int64_t to, std::vector<std::array<double, 4>>& partial)
{
    for (std::int64_t tile = from; tile < to; tile += kTile)
        for (std::size_t f = 0; f < factors.size(); ++f) {
            const std::int64_t count = n - 2 * factors[f];
            if (tile >= count)
                break; // the factors rise: the later ones end earlier still
            addSecondDifferences(x, factors[f], tile, std::min(tile + kTile, count), partial[f]);
        }
}

// For each factor m, the sum over i = 0 .. n - 2m - 1 of (x[i + 2m] - 2 x[i + m] + x[i])^2,
// tile by tile; a long record in two halves at once, one on another thread.
std::vector<double> sumsOfSecondDifferences(const double* x, std::int64_t n, const std::vector<std::int64_t>& factors)
{
    using Partial = std::vector<std::array<double, 4>>;
    Partial first(factors.size(), {0, 0, 0, 0});
    Partial second = first;
    const std::int64_t tiles = (n + kTile - 1) / kTile;
    if (n >= kParallelFrom && std::thread::hardware_concurrency() > 1) {
        // The later tiles hold fewer factors' terms: the split leaves the first half a little more.
        const std::int64_t middle = tiles * 9 / 20 * kTile;
        std::thread other([&] { addTiles(x, n, factors, middle, n, second); });
        addTiles(x, n, factors, 0, middle, first);
        other.join();
    } else {
        addTiles(x, n, factors, 0, n, first);
    }
    std::vector<double> total(factors.size());
    for (std::size_t f = 0; f < factors.size(); ++f)
        total[f] = ((first[f][0] + first[f][1]) + (first[f][2] + first[f][3])) +
                   ((second[f][0] + second[f][1]) + (second[f][2] + second[f][3]));
    return total;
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
    const double* x = samples.data(); // x[k - 1] holds x(k); x(0) is 0
    const std::vector<double> sums = sumsOfSecondDifferences(x, n, factors);
    std::vector<AllanPoint> points;
    points.reserve(factors.size());
    for (std::size_t f = 0; f < factors.size(); ++f) {
        // Terms i = 0 .. n - 2m: (x(i + 2m) - 2 x(i + m) + x(i))^2 over n + 1 phase points; the
        // first has x(0) = 0, the others are the sums above.
        const std::int64_t m = factors[f];
        const std::int64_t terms = n + 1 - 2 * m;
        const double first = x[2 * m - 1] - 2 * x[m - 1];
        const double sum = first * first + sums[f];
        const double deviation = std::sqrt(sum / (2.0 * static_cast<double>(terms))) / static_cast<double>(m);
        points.push_back({static_cast<double>(m) * interval, m, deviation,
                          deviation / std::sqrt(static_cast<double>(terms)), terms});
    }
    return points;
}

} // namespace clinora::analysis
