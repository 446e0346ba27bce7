// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

namespace clinora {

// Monotonic seconds. The delay calibration and the simulated chip measure time through this.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double seconds() const = 0;
    // The same time in whole nanoseconds, for stamps finer than a double of seconds keeps.
    virtual std::int64_t nanoseconds() const { return std::llround(seconds() * 1e9); }
};

class SteadyClock final : public Clock {
public:
    double seconds() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    std::int64_t nanoseconds() const override
    {
        using namespace std::chrono;
        return duration_cast<std::chrono::nanoseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

// A clock that moves only when told to: for tests and reproducible simulations.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0.0) : now_(start) {}
    double seconds() const override { return now_; }
    void set(double s) { now_ = s; }
    void advance(double s) { now_ += s; }

private:
    double now_;
};

} // namespace clinora
