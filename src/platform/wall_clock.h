// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace clinora {

// The time of day, for stamping records that people line up with other instruments. A seam, so
// tests fix it; the monotonic Clock stays the measure of intervals.
class WallClock {
public:
    virtual ~WallClock() = default;
    // Milliseconds since 1970-01-01 UTC, and the local offset from UTC in seconds at that time.
    virtual std::int64_t millisecondsSinceEpoch() const = 0;
    virtual int utcOffsetSeconds(std::int64_t millisecondsSinceEpoch) const = 0;
};

class SystemWallClock final : public WallClock {
public:
    std::int64_t millisecondsSinceEpoch() const override;
    int utcOffsetSeconds(std::int64_t millisecondsSinceEpoch) const override;
};

// A wall clock that shows a set time in a set zone, for tests.
class FixedWallClock final : public WallClock {
public:
    FixedWallClock(std::int64_t ms, int offsetSeconds) : ms_(ms), offset_(offsetSeconds) {}
    std::int64_t millisecondsSinceEpoch() const override { return ms_; }
    int utcOffsetSeconds(std::int64_t) const override { return offset_; }
    void advanceMilliseconds(std::int64_t ms) { ms_ += ms; }

private:
    std::int64_t ms_;
    int offset_;
};

// ISO 8601 local time with milliseconds and offset: "2026-12-15T05:22:31.123+00:00".
std::string isoLocalTime(std::int64_t millisecondsSinceEpoch, int utcOffsetSeconds);

} // namespace clinora
