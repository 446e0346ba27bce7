// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/plot_samples.h"

#include <algorithm>
#include <cmath>

namespace clinora {

void SampleStore::push(const PlotSample& sample)
{
    if (capacity_ == 0)
        return;
    if (data_.size() < capacity_) {
        data_.push_back(sample);
        return;
    }
    data_[head_] = sample;
    head_ = (head_ + 1) % capacity_;
}

void SampleStore::clear()
{
    data_.clear();
    head_ = 0;
}

std::size_t SampleStore::firstAtOrAfter(double seconds) const
{
    std::size_t lo = 0;
    std::size_t hi = size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if ((*this)[mid].seconds < seconds)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

QList<QPointF> columnMinMax(const SampleStore& store, int output, double from, double to, double origin, int columns)
{
    QList<QPointF> points;
    const std::size_t first = store.firstAtOrAfter(from);
    std::size_t end = first;
    while (end < store.size() && store[end].seconds <= to)
        ++end;
    const std::size_t count = end - first;
    const auto point = [&](std::size_t i) {
        return QPointF(store[i].seconds - origin, store[i].values[static_cast<std::size_t>(output)]);
    };
    columns = std::max(columns, 1);
    if (count <= 2 * static_cast<std::size_t>(columns)) {
        points.reserve(static_cast<qsizetype>(count));
        for (std::size_t i = first; i < end; ++i)
            points.append(point(i));
        return points;
    }
    points.reserve(qsizetype{2} * columns);
    const double width = (to - from) / columns;
    std::size_t i = first;
    while (i < end) {
        const int column = std::min(columns - 1, static_cast<int>((store[i].seconds - from) / width));
        const double columnEnd = from + (column + 1) * width;
        std::size_t lowest = i;
        std::size_t highest = i;
        std::size_t j = i;
        for (; j < end && (store[j].seconds < columnEnd || column == columns - 1); ++j) {
            const double v = store[j].values[static_cast<std::size_t>(output)];
            if (v < store[lowest].values[static_cast<std::size_t>(output)])
                lowest = j;
            if (v > store[highest].values[static_cast<std::size_t>(output)])
                highest = j;
        }
        points.append(point(std::min(lowest, highest)));
        if (lowest != highest)
            points.append(point(std::max(lowest, highest)));
        i = j;
    }
    return points;
}

double niceTickStep(double span, int maxIntervals)
{
    if (!(span > 0.0) || !std::isfinite(span) || maxIntervals < 1)
        return 1.0;
    const double least = span / maxIntervals;
    double power = std::pow(10.0, std::floor(std::log10(least)));
    for (;;) {
        for (const double mantissa : {1.0, 2.0, 5.0}) {
            // A hair of tolerance: a span of exactly ten steps is ten intervals, not eleven.
            if (mantissa * power >= least * (1.0 - 1e-9))
                return mantissa * power;
        }
        power *= 10.0;
    }
}

int tickDecimals(double step)
{
    if (!(step > 0.0) || !std::isfinite(step))
        return 0;
    return std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
}

} // namespace clinora
