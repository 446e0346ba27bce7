// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointF>

#include <algorithm>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace clinora {

// One output pass as the plot keeps it: when it ended (the program's monotonic seconds and the
// wall clock), the seven outputs in the order the datalog records them (supply, X/Y acceleration,
// auxiliary ADC, temperature, X/Y inclination) and the pass's new-data and alarm flags.
struct PlotSample {
    double seconds = 0.0;
    std::int64_t wallMs = 0;
    int utcOffset = 0;
    std::array<double, 7> values{};
    bool newData = false;
    bool alarm = false;
};

// The passes kept for the plot: the newest `capacity`, oldest first. Once full, each new pass
// takes the place of the oldest, so memory stays flat however long a run goes on. Each field
// is kept in a run of its own, so a redraw reading one output's values reads only those.
class SampleStore {
public:
    explicit SampleStore(std::size_t capacity) : capacity_(capacity) {}

    void push(const PlotSample& sample);
    void clear();
    std::size_t size() const { return seconds_.size(); }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return seconds_.empty(); }
    // The i-th kept pass, 0 = oldest.
    PlotSample operator[](std::size_t i) const;
    PlotSample newest() const { return (*this)[size() - 1]; }
    double secondsAt(std::size_t i) const { return seconds_[slot(i)]; }
    double valueAt(std::size_t i, int output) const { return values_[static_cast<std::size_t>(output)][slot(i)]; }
    // The first kept pass at or after `seconds` / after `seconds` (size() when none).
    std::size_t firstAtOrAfter(double seconds) const;
    std::size_t firstAfter(double seconds) const;

    // Hands `visit(seconds, values, count)` the kept passes first..end-1 of output `output` (0..6)
    // in order, as the at most two runs of consecutive memory they lie in.
    template <class Visit>
    void forEachRun(int output, std::size_t first, std::size_t end, Visit&& visit) const
    {
        const std::vector<double>& values = values_[static_cast<std::size_t>(output)];
        while (first < end) {
            const std::size_t at = slot(first);
            const std::size_t n = std::min(end - first, size() - at);
            visit(seconds_.data() + at, values.data() + at, n);
            first += n;
        }
    }

private:
    std::size_t slot(std::size_t i) const
    {
        const std::size_t at = head_ + i;
        return at < size() ? at : at - size();
    }

    std::size_t capacity_;
    std::vector<double> seconds_;
    std::vector<std::int64_t> wallMs_;
    std::vector<int> utcOffsets_;
    std::array<std::vector<double>, 7> values_;
    std::vector<std::uint8_t> flags_; // bit 0: new data, bit 1: alarm
    std::size_t head_ = 0; // slot of the oldest pass once the store has wrapped
};

// The points of output `output` (0..6) for a plot `columns` pixels wide showing `from`..`to`
// seconds, with x in seconds after `origin`: every pass when there are no more than two per
// column, otherwise each column's minimum and maximum in the order they came, as fast plotters do,
// so a redraw costs the width of the chart rather than the length of the run.
QList<QPointF> columnMinMax(const SampleStore& store, int output, double from, double to, double origin, int columns);

// The step between an axis's ticks over `span`: 1, 2 or 5 times a power of ten, the smallest that
// cuts the span into no more than `maxIntervals` pieces, so the ticks fall on round numbers
// (0.05, 2, 500) rather than on a fifth of whatever the data spans.
double niceTickStep(double span, int maxIntervals);
// The decimals a tick label needs to show every multiple of `step` exactly.
int tickDecimals(double step);

} // namespace clinora
