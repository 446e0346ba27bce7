// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "analysis/series.h"

namespace clinora::analysis {

// The running loop's samples of the seven outputs, pass by pass: an output's value counts when
// its own new-data bit is set. Each output keeps at most its last `capacity` samples.
//
// addPass is cheap and never waits on an analysis: samples go into fixed blocks, and a snapshot
// shares the full blocks (which never change again) and the block being filled (which only
// grows, within its room), and copies them after its lock.
// addPass and snapshot may run on different threads.
class LiveSeries {
public:
    static constexpr std::int64_t kDefaultCapacity = 10'000'000;
    // Blocks of 65536 samples, or a sixteenth of a smaller capacity: a full series keeps
    // between fifteen sixteenths of its capacity and all of it.
    static constexpr std::size_t kBlock = 65536;

    explicit LiveSeries(std::int64_t capacity = kDefaultCapacity)
        : capacity_(capacity), block_(static_cast<std::size_t>(std::clamp<std::int64_t>(capacity / 16, 1, kBlock)))
    {}

    // One pass: the values of rows 1..7, each row's new-data bit and the pass's monotonic stamp.
    void addPass(const std::array<double, kOutputCount>& values, const std::array<bool, kOutputCount>& newData,
                 double stampSeconds);
    // The chip's sample period, for the interval when the loop outran the chip.
    void setSamplePeriod(std::optional<double> seconds);
    void clear();

    std::int64_t count(int column) const;
    // A copy of one output's samples with their interval; an interval of 0 when unknown.
    Series snapshot(const OutputChoice& output) const;

private:
    using Block = std::vector<double>;
    struct Output {
        std::deque<std::shared_ptr<const Block>> full;
        std::shared_ptr<Block> filling;
        std::int64_t count = 0;
        StampDifferences stamps;
        bool missedSample = false; // some pass found no new sample: the loop outran the chip
    };
    void push(Output& o, double value);

    std::int64_t capacity_;
    std::size_t block_;
    mutable std::mutex lock_;
    std::array<Output, kOutputCount> outputs_;
    std::optional<double> samplePeriod_;
};

} // namespace clinora::analysis
