// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wall_clock.h"

#include <cstdio>
#include <ctime>

namespace clinora {

std::int64_t SystemWallClock::millisecondsSinceEpoch() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int SystemWallClock::utcOffsetSeconds(std::int64_t millisecondsSinceEpoch) const
{
    const std::time_t t = static_cast<std::time_t>(millisecondsSinceEpoch / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<int>(local.tm_gmtoff);
}

std::string isoLocalTime(std::int64_t millisecondsSinceEpoch, int utcOffsetSeconds)
{
    // Floor division: times before 1970 keep their milliseconds positive.
    std::int64_t ms = millisecondsSinceEpoch + static_cast<std::int64_t>(utcOffsetSeconds) * 1000;
    std::int64_t seconds = ms / 1000;
    int millis = static_cast<int>(ms % 1000);
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm when{};
    gmtime_r(&t, &when);
    const int offsetMinutes = (utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds) / 60;
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, millis,
                  utcOffsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

} // namespace clinora
