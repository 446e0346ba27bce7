// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/plot_samples.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace clinora {

// Stores plot passes in a ring of parallel vectors and turns a time range of them into chart
// points and axis ticks. Passes are appended until the capacity is reached; after that each one
// overwrites the oldest, and head_ moves on to the next oldest. Readers count from the oldest pass
// and let slot() find the position. columnMinMax() locates its range with the two binary searches,
// which need passes pushed in non-decreasing order of seconds, then copies the range or thins it
// through ColumnExtremes. The tick functions use no stored state.
void SampleStore::push(const PlotSample& sample)
{
    if (capacity_ == 0)
        return;
    const auto flags = static_cast<std::uint8_t>((sample.newData ? 1 : 0) | (sample.alarm ? 2 : 0));
    if (size() < capacity_) {
        seconds_.push_back(sample.seconds);
        wallMs_.push_back(sample.wallMs);
        utcOffsets_.push_back(sample.utcOffset);
        for (std::size_t k = 0; k < values_.size(); ++k)
            values_[k].push_back(sample.values[k]);
        flags_.push_back(flags);
        return;
    }
    seconds_[head_] = sample.seconds;
    wallMs_[head_] = sample.wallMs;
    utcOffsets_[head_] = sample.utcOffset;
    for (std::size_t k = 0; k < values_.size(); ++k)
        values_[k][head_] = sample.values[k];
    flags_[head_] = flags;
    // With capacity 3, the fourth pass overwrites slot 0 and head_ becomes 1: index 0 now reads
    // slot 1, and index 2 wraps to slot 0, the newest.
    head_ = (head_ + 1) % capacity_;
}

void SampleStore::clear()
{
    seconds_.clear();
    wallMs_.clear();
    utcOffsets_.clear();
    for (std::vector<double>& v : values_)
        v.clear();
    flags_.clear();
    // Refilling appends from slot 0 again, so a head_ left over from a wrapped store would put the
    // passes out of order.
    head_ = 0;
}

PlotSample SampleStore::operator[](std::size_t i) const
{
    const std::size_t at = slot(i);
    PlotSample s;
    s.seconds = seconds_[at];
    s.wallMs = wallMs_[at];
    s.utcOffset = utcOffsets_[at];
    for (std::size_t k = 0; k < values_.size(); ++k)
        s.values[k] = values_[k][at];
    s.newData = (flags_[at] & 1) != 0;
    s.alarm = (flags_[at] & 2) != 0;
    return s;
}

std::size_t SampleStore::firstAtOrAfter(double seconds) const
{
    std::size_t lo = 0;
    std::size_t hi = size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (secondsAt(mid) < seconds)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Differs from firstAtOrAfter() only in passing over equal times. For times 1, 2, 2, 3 and a bound
// of 2, that one gives 1 and this one 3, so the pair encloses both passes at 2.
std::size_t SampleStore::firstAfter(double seconds) const
{
    std::size_t lo = 0;
    std::size_t hi = size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (secondsAt(mid) <= seconds)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

namespace {

// Each pixel column's lowest and highest pass, streamed through in time order.
class ColumnExtremes {
public:
    ColumnExtremes(double from, double to, double origin, int columns, QList<QPointF>& points)
        : from_(from), width_((to - from) / columns), origin_(origin), last_(columns - 1), points_(points)
    {}

    void add(const double* seconds, const double* values, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const double t = seconds[i];
            const double v = values[i];
            // The initial end of minus infinity makes the first pass open a column. The last
            // column never closes, so a pass exactly at the range's end stays in it.
            if (t >= columnEnd_ && column_ < last_) {
                flush();
                // Jumps straight over empty columns: from 0 with width 2, a pass at 7 opens column
                // 3, which ends at 8.
                column_ = std::min(last_, static_cast<int>((t - from_) / width_));
                columnEnd_ = from_ + (column_ + 1) * width_;
                low_ = high_ = {t, v};
                continue;
            }
            if (v < low_.y())
                low_ = {t, v};
            if (v > high_.y())
                high_ = {t, v};
        }
    }

    // The column in progress: its extremes in the order they came.
    void flush()
    {
        if (column_ < 0)
            return;
        const bool lowFirst = low_.x() <= high_.x();
        points_.append(shifted(lowFirst ? low_ : high_));
        // A column with one pass, or with a constant value, has the same point as both extremes
        // and adds it once.
        if (low_ != high_)
            points_.append(shifted(lowFirst ? high_ : low_));
    }

private:
    QPointF shifted(QPointF p) const { return {p.x() - origin_, p.y()}; }

    double from_;
    double width_;
    double origin_;
    int last_;
    QList<QPointF>& points_;
    int column_ = -1;
    double columnEnd_ = -std::numeric_limits<double>::infinity();
    QPointF low_;
    QPointF high_;
};

} // namespace

QList<QPointF> columnMinMax(const SampleStore& store, int output, double from, double to, double origin, int columns)
{
    QList<QPointF> points;
    const std::size_t first = store.firstAtOrAfter(from);
    // If `to` lies before `from`, the second search can land below the first; without max() the
    // unsigned count would wrap round to a huge number.
    const std::size_t end = std::max(first, store.firstAfter(to));
    const std::size_t count = end - first;
    columns = std::max(columns, 1);
    if (count <= 2 * static_cast<std::size_t>(columns)) {
        points.reserve(static_cast<qsizetype>(count));
        store.forEachRun(output, first, end, [&](const double* seconds, const double* values, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                points.append(QPointF(seconds[i] - origin, values[i]));
        });
        return points;
    }
    points.reserve(qsizetype{2} * columns);
    ColumnExtremes extremes(from, to, origin, columns, points);
    store.forEachRun(output, first, end, [&](const double* seconds, const double* values, std::size_t n) {
        extremes.add(seconds, values, n);
    });
    // No later pass closes the last column, so its points would be missing without this call.
    extremes.flush();
    return points;
}

double niceTickStep(double span, int maxIntervals)
{
    // Written as a negation so that NaN is refused too.
    if (!(span > 0.0) || !std::isfinite(span) || maxIntervals < 1)
        return 1.0;
    // A span of 0.23 in at most 5 pieces needs steps of at least 0.046; the power starts at 0.01,
    // 1 and 2 fall short, and 5 gives 0.05.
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
    // A step of 0.05 has a logarithm near -1.3, floored to -2, hence 2 decimals; 500 gives a
    // negative count, raised to 0. The small addition keeps a power of ten from rounding down into
    // an extra decimal. This suits one-digit steps such as niceTickStep() returns.
    return std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
}

} // namespace clinora
