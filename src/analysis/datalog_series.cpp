// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/datalog_series.h"

#include <optional>

#include "analysis/analyse.h"
#include "chip/timing.h"
#include "evaluation/datalog_reader.h"

namespace clinora::analysis {

namespace {

// Decides record by record which samples count; see DatalogSeries.
class SampleFilter {
public:
    explicit SampleFilter(std::vector<Series>& series) : series_(series) {}

    void reserve(std::int64_t records)
    {
        for (Series& s : series_)
            s.samples.reserve(static_cast<std::size_t>(records));
    }

    void add(const DatalogRow& row)
    {
        if (!row.isNew) {
            if (!sawOld_)
                firstOld();
            confirmPending();
            previousNew_ = false;
            return;
        }
        if (sawOld_ && previousNew_) {
            for (Series& s : series_)
                s.samples.pop_back();
            pendingStamp_.reset();
        }
        for (Series& s : series_)
            s.samples.push_back(row.values[static_cast<std::size_t>(s.output.column)]);
        if (sawOld_)
            pendingStamp_ = row.elapsedSeconds;
        else
            stamps_.add(row.elapsedSeconds);
        lastStamp_ = row.elapsedSeconds;
        previousNew_ = true;
    }

    void finish() { confirmPending(); }
    bool sawOld() const { return sawOld_; }
    const StampDifferences& stamps() const { return stamps_; }

private:
    // Up to the first "Old" record every record was "New" and, but the last, followed by "New".
    void firstOld()
    {
        sawOld_ = true;
        stamps_.reset();
        for (Series& s : series_)
            if (s.samples.size() > 1)
                s.samples.erase(s.samples.begin(), s.samples.end() - 1);
        if (previousNew_)
            pendingStamp_ = lastStamp_;
    }

    void confirmPending()
    {
        if (pendingStamp_)
            stamps_.add(*pendingStamp_);
        pendingStamp_.reset();
    }

    std::vector<Series>& series_;
    StampDifferences stamps_;
    bool sawOld_ = false;
    bool previousNew_ = false;
    double lastStamp_ = 0;
    std::optional<double> pendingStamp_;
};

DatalogSeries::Status failureOf(DatalogReadStatus status)
{
    return status == DatalogReadStatus::Unreadable ? DatalogSeries::Status::Unreadable
                                                   : DatalogSeries::Status::NotADatalog;
}

// The series as `filter` chose them: enough samples for an averaging time, and their interval.
void finishSeries(DatalogSeries& result, SampleFilter& filter, const DatalogInfo& info)
{
    filter.finish();
    result.loopOutranChip = filter.sawOld();
    result.samples = result.series.empty() ? 0 : static_cast<std::int64_t>(result.series.front().samples.size());
    if (!enoughForAllan(result.samples)) {
        result.status = DatalogSeries::Status::TooFewSamples;
        result.message = "too few samples for any averaging time (" + std::to_string(result.samples) + ")";
        return;
    }
    Interval interval;
    if (filter.sawOld() && info.smplPrd) {
        interval.seconds = static_cast<double>(SmplPrdToMsec(*info.smplPrd)) / 1000.0;
        interval.fromChip = true;
    } else if (info.timestamps && filter.stamps().count() > 0 && filter.stamps().interval().seconds > 0) {
        interval = filter.stamps().interval();
    } else {
        result.status = DatalogSeries::Status::NoInterval;
        result.message = kIntervalUnknown;
    }
    for (Series& s : result.series)
        s.interval = interval;
}

DatalogSeries emptySeries(const std::vector<OutputChoice>& outputs)
{
    DatalogSeries result;
    for (const OutputChoice& o : outputs)
        result.series.push_back({o, {}, {}});
    return result;
}

} // namespace

DatalogSeries seriesFromDatalog(const std::string& path, const std::vector<OutputChoice>& outputs)
{
    DatalogSeries result = emptySeries(outputs);
    DatalogColumns columns{};
    for (const OutputChoice& o : outputs)
        columns[static_cast<std::size_t>(o.column)] = true;
    SampleFilter filter(result.series);
    const DatalogReadResult read = readDatalog(
        path, columns, [&](const DatalogInfo&, std::int64_t records) { filter.reserve(records); },
        [&](const DatalogRow& row) { filter.add(row); });
    result.records = read.records;
    if (read.status != DatalogReadStatus::Ok) {
        result.status = failureOf(read.status);
        result.message = read.message;
        result.series.clear();
        return result;
    }
    finishSeries(result, filter, read.info);
    return result;
}

DatalogSeries seriesFromRecords(const DatalogInfo& info, std::int64_t records, const RecordFeed& feed,
                                const std::vector<OutputChoice>& outputs)
{
    DatalogSeries result = emptySeries(outputs);
    SampleFilter filter(result.series);
    filter.reserve(records);
    feed([&](const DatalogRow& row) { filter.add(row); });
    result.records = records;
    finishSeries(result, filter, info);
    return result;
}

} // namespace clinora::analysis
