// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointF>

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
// takes the place of the oldest, so memory stays flat however long a run goes on.
class SampleStore {
public:
    explicit SampleStore(std::size_t capacity) : capacity_(capacity) {}

    void push(const PlotSample& sample);
    void clear();
    std::size_t size() const { return data_.size(); }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return data_.empty(); }
    // The i-th kept pass, 0 = oldest.
    const PlotSample& operator[](std::size_t i) const { return data_[(head_ + i) % data_.size()]; }
    const PlotSample& newest() const { return (*this)[data_.size() - 1]; }
    // The first kept pass at or after `seconds` (size() when none).
    std::size_t firstAtOrAfter(double seconds) const;

private:
    std::size_t capacity_;
    std::vector<PlotSample> data_;
    std::size_t head_ = 0; // index of the oldest pass once the store has wrapped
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
