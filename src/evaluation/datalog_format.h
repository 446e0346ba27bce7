// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace clinora {

class Clock;
class WallClock;
struct OutputPass;

// The datalog's text: the header and one record per read-loop pass, as both programs write it.
// Lines end with CR LF; fields are separated by `separator`.

// The header's fixed texts, which the datalog reader looks for too.
inline constexpr const char* kDatalogFirstLine = "CLINORA Datalog File";
inline constexpr const char* kDatalogSmplPrdKey = "Smpl Prd";
inline constexpr const char* kDatalogSelfTestLine = "Self Test On";
inline constexpr const char* kDatalogElapsedTitle = "Elapsed";

// Field separator and file extension, chosen by the decimal separator of the user's locale:
// a tab and ".txt" where the decimal separator is a comma, else "," and ".csv".
struct DatalogLayout {
    char decimalSeparator = '.';
    char separator = ',';
    const char* extension = ".csv";

    static DatalogLayout forDecimalSeparator(char decimalSeparator);
};

// What the header reports about the run.
struct DatalogHeader {
    std::string date; // today in the locale's short date form
    double loopDelayMs = 0; // the pause between passes
    std::string smplPrd; // the Smpl_Prd register value
    std::string avgCnt; // the Avg_Cnt register value
    bool selfTest = false; // bit 8 of Msc_Ctrl at the start of the run
    bool timestamps = false; // the records end with the two time fields
};

// When a pass was read: seconds since the run's first pass (by the monotonic clock) and the
// wall clock in ISO 8601 local time.
struct DatalogStamp {
    double elapsedSeconds = 0;
    std::string wallClock;
};

// Stamps the passes of one run: the first stamp taken is at 0 seconds.
class DatalogStamper {
public:
    DatalogStamper(const Clock& clock, const WallClock& wallClock) : clock_(clock), wallClock_(wallClock) {}
    DatalogStamp stamp();

private:
    const Clock& clock_;
    const WallClock& wallClock_;
    std::optional<double> first_;
};

// One pass: the engineering values of output rows 1..7 and the flags of that pass.
struct DatalogRecord {
    std::int64_t index = 0;
    std::array<double, 7> values{};
    std::string newData; // "New" or "Old"
    std::string error; // "OK" or "Alarm"
    std::int32_t status = 0;
    std::optional<DatalogStamp> stamp; // only in runs with timestamps
};

// The record of pass number `index` from the pass's own values.
DatalogRecord datalogRecordFromPass(std::int64_t index, const OutputPass& pass);

// The header lines, each ended by CR LF.
std::string datalogHeaderLines(const DatalogHeader& header, const DatalogLayout& layout);
// One record line, ended by CR LF.
std::string datalogRecordLine(const DatalogRecord& record, const DatalogLayout& layout);

// The header's Date: the wall clock's day in the locale's short date form, as the C library writes
// it (strftime's "%x" under the user's LC_TIME), so that both programs write the same date.
std::string datalogDate(const WallClock& wallClock);

// The file name of a datalog: base name, "_", index, extension.
std::string datalogBaseFileName(const std::string& base, const std::string& index, const DatalogLayout& layout);

} // namespace clinora
