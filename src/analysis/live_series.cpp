// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/live_series.h"

namespace clinora::analysis {

void LiveSeries::push(Output& o, double value)
{
    if (!o.filling) {
        o.filling = std::make_shared<Block>();
        o.filling->reserve(block_);
    }
    o.filling->push_back(value);
    ++o.count;
    if (o.filling->size() == block_) {
        o.full.push_back(std::move(o.filling));
        o.filling.reset();
    }
    // The oldest whole block leaves once the samples are more than the capacity.
    if (o.count > capacity_ && !o.full.empty()) {
        o.full.pop_front();
        o.count -= static_cast<std::int64_t>(block_);
    }
}

void LiveSeries::addPass(const std::array<double, kOutputCount>& values, const std::array<bool, kOutputCount>& newData,
                         double stampSeconds)
{
    const std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        Output& o = outputs_[k];
        if (!newData[k]) {
            o.missedSample = true;
            continue;
        }
        push(o, values[k]);
        o.stamps.add(stampSeconds);
    }
}

void LiveSeries::setSamplePeriod(std::optional<double> seconds)
{
    const std::lock_guard<std::mutex> guard(lock_);
    samplePeriod_ = seconds;
}

void LiveSeries::clear()
{
    const std::lock_guard<std::mutex> guard(lock_);
    outputs_ = {};
}

std::int64_t LiveSeries::count(int column) const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return outputs_.at(static_cast<std::size_t>(column)).count;
}

Series LiveSeries::snapshot(const OutputChoice& output) const
{
    std::deque<std::shared_ptr<const Block>> full;
    // The block being filled only grows, within the room it was given, so its first samples
    // stay where they are: they are copied after the lock, and addPass never waits for that copy.
    std::shared_ptr<const Block> filling;
    std::size_t filled = 0;
    Series series;
    series.output = output;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        const Output& o = outputs_.at(static_cast<std::size_t>(output.column));
        full = o.full;
        filling = o.filling;
        filled = filling ? filling->size() : 0;
        if (o.missedSample && samplePeriod_) {
            series.interval.seconds = *samplePeriod_;
            series.interval.fromChip = true;
        } else if (o.stamps.count() > 0) {
            series.interval = o.stamps.interval();
        }
    }
    series.samples.reserve(full.size() * block_ + filled);
    for (const auto& block : full)
        series.samples.insert(series.samples.end(), block->begin(), block->end());
    if (filled > 0)
        series.samples.insert(series.samples.end(), filling->data(), filling->data() + filled);
    return series;
}

} // namespace clinora::analysis
