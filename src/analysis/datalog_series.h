// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/series.h"
#include "evaluation/datalog_reader.h"

namespace clinora::analysis {

// The series of the chosen outputs in a datalog, with the samples that count:
// - every "New" record, when the log has no "Old" one (the loop kept pace with the chip); the
//   interval is then the mean of the timestamps' differences ("uneven", with their jitter);
// - when it has "Old" records (the loop outran the chip), every "New" record except one that is
//   directly followed by another "New": a sample boundary fell inside that pass, and the later
//   record holds the new sample of every output. The interval is the chip's sample period from
//   the header's Smpl Prd.
struct DatalogSeries {
    enum class Status { Ok, Unreadable, NotADatalog, TooFewSamples, NoInterval };
    Status status = Status::Ok;
    std::string message;
    std::vector<Series> series;
    std::int64_t records = 0;
    std::int64_t samples = 0; // records that count
    bool loopOutranChip = false; // the log has "Old" records
};

DatalogSeries seriesFromDatalog(const std::string& path, const std::vector<OutputChoice>& outputs);

// The same from records held elsewhere (a script's array): `info` as a datalog's header would say
// it, `records` their number, and `feed` hands each record in order to the function it is given.
using RecordFeed = std::function<void(const std::function<void(const DatalogRow&)>&)>;
DatalogSeries seriesFromRecords(const DatalogInfo& info, std::int64_t records, const RecordFeed& feed,
                                const std::vector<OutputChoice>& outputs);

} // namespace clinora::analysis
