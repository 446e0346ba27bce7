// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/datalog_format.h"

#include <algorithm>
#include <clocale>
#include <ctime>
#include <initializer_list>

#include "evaluation/output_pass.h"
#include "numbers/conversions.h"
#include "platform/clock.h"
#include "platform/wall_clock.h"

namespace clinora {

namespace {

constexpr const char* kLineEnd = "\r\n";

std::string joined(std::initializer_list<const char*> fields, char separator)
{
    std::string line;
    bool first = true;
    for (const char* f : fields) {
        if (!first)
            line += separator;
        line += f;
        first = false;
    }
    return line;
}

} // namespace

DatalogLayout DatalogLayout::forDecimalSeparator(char decimalSeparator)
{
    DatalogLayout layout;
    layout.decimalSeparator = decimalSeparator;
    if (decimalSeparator == ',') {
        layout.separator = '\t';
        layout.extension = ".txt";
    }
    return layout;
}

DatalogStamp DatalogStamper::stamp()
{
    const double now = clock_.seconds();
    if (!first_)
        first_ = now;
    const std::int64_t ms = wallClock_.millisecondsSinceEpoch();
    return {now - *first_, isoLocalTime(ms, wallClock_.utcOffsetSeconds(ms))};
}

DatalogRecord datalogRecordFromPass(std::int64_t index, const OutputPass& pass)
{
    DatalogRecord record;
    record.index = index;
    std::copy_n(pass.values.begin(), record.values.size(), record.values.begin());
    record.newData = pass.newDataCaption();
    record.error = pass.alarmCaption();
    record.status = pass.status;
    return record;
}

std::string datalogHeaderLines(const DatalogHeader& h, const DatalogLayout& layout)
{
    const char s = layout.separator;
    std::string text;
    auto line = [&text](const std::string& l) { text += l + kLineEnd; };
    line(kDatalogFirstLine);
    line(std::string("Date") + s + h.date);
    line(std::string("LoopDelay") + s + formatGeneral(h.loopDelayMs, layout.decimalSeparator) + " mS");
    line(std::string(kDatalogSmplPrdKey) + s + h.smplPrd + " mS");
    line(std::string("Avg Cnt") + s + h.avgCnt);
    if (h.selfTest)
        line(kDatalogSelfTestLine);
    std::string titles = joined(
        {"Index", "Supply", "X Accel", "Y Accel", "ADC In", "Temp", "X Incl", "Y Incl", "New  ", "Error", "Status"}, s);
    std::string units = joined({"", "V", "G", "G", "V", "dgrC", "dgr", "dgr"}, s);
    if (h.timestamps) {
        titles += s + std::string(kDatalogElapsedTitle) + s + "Time";
        // Under New, Error and Status nothing; the elapsed time in seconds.
        units += std::string(3, s) + s + "s";
    }
    line(titles);
    line(units);
    return text;
}

std::string datalogRecordLine(const DatalogRecord& r, const DatalogLayout& layout)
{
    const char s = layout.separator;
    std::string line = std::to_string(r.index) + s;
    for (double v : r.values)
        line += formatGeneral(v, layout.decimalSeparator) + s;
    line += r.newData + s + r.error + s + std::to_string(r.status);
    if (r.stamp)
        line += s + formatFixed(r.stamp->elapsedSeconds, 3, layout.decimalSeparator) + s + r.stamp->wallClock;
    return line + kLineEnd;
}

std::string datalogBaseFileName(const std::string& base, const std::string& index, const DatalogLayout& layout)
{
    return base + "_" + index + layout.extension;
}

std::string datalogDate(const WallClock& wallClock)
{
    const std::int64_t ms = wallClock.millisecondsSinceEpoch();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 + wallClock.utcOffsetSeconds(ms));
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    // The user's LC_TIME for this one date, whatever the program runs under otherwise.
    const char* previous = std::setlocale(LC_TIME, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_TIME, "");
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%x", &tm);
    std::setlocale(LC_TIME, saved.c_str());
    return std::string(text, n);
}

} // namespace clinora
