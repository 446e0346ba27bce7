// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "evaluation/datalog_format.h"

namespace clinora {

class Evaluation;
class WallClock;

// Where the datalog's text goes. A write either moves the whole text or fails, leaving the
// destination ending with the last whole record.
class DatalogSink {
public:
    virtual ~DatalogSink() = default;
    virtual bool write(const std::string& text) = 0;
    virtual std::string errorText() const = 0;
};

struct LogOptions {
    std::optional<std::int64_t> count;   // passes to make; without it and seconds, until stopped
    std::optional<double> seconds;       // no new pass begins after this many seconds of the run
    double delayMs = 10.0;               // the pause between passes
    bool timestamps = false;
};

struct LogProgress {
    std::int64_t records = 0;
    double elapsedSeconds = 0.0;
};

struct LogResult {
    std::int64_t records = 0;
    bool transferFailed = false;   // a pass did not reach the chip; the run ended before recording it
    bool writeFailed = false;      // a record could not be written; the file keeps those before it
    bool headerFailed = false;     // not even the header could be written (writeFailed as well)
};

// The read loop of the desktop program's "Loop Setup" without its window: the header, then per
// pass the output pass, a 1 ms pause, the record, and the pause between passes in ten slices.
// `stop` (set by a signal handler) ends the run after the pass in progress, and is also looked at
// between the slices of the pause. `progress` is told after every record.
LogResult runLog(Evaluation& eval, const LogOptions& options, const DatalogHeader& header, const DatalogLayout& layout,
                 const WallClock& wallClock, DatalogSink& sink, const volatile std::sig_atomic_t& stop,
                 const std::function<void(const LogProgress&)>& progress = {});

// The header fields that come from the chip: Smpl_Prd, Avg_Cnt and the self-test bit of Msc_Ctrl.
void readHeaderFromChip(Evaluation& eval, DatalogHeader& header);

} // namespace clinora
