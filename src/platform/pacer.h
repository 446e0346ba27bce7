// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>

#include "platform/clock.h"

namespace clinora {

// Puts the thread to sleep until a time of the monotonic clock (SteadyClock's seconds). A seam:
// tests script when each sleep ends, early or late.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleepUntil(double deadline) = 0;
};

// clock_nanosleep on CLOCK_MONOTONIC to an absolute time. Building one lowers the calling
// thread's timer slack to a nanosecond, so the kernel does not add its default 50 us to each
// wake-up.
class SystemSleeper final : public Sleeper {
public:
    SystemSleeper();
    void sleepUntil(double deadline) override;
};

// Sleeps through most of a pause: until its wake-up margin before the deadline, after which the
// caller spins to the deadline by the clock. The margin is learned from the wake-ups measured on
// this machine: the upper quartile of the recent lateness, taken at once when it grows and
// approached slowly when it shrinks, because a loaded machine wakes later. It stays below half a
// millisecond: the rare wake-up that comes milliseconds late on a busy machine comes from being
// put aside for other work, which a spin would suffer as well. Pauses shorter than the margin are
// not slept at all. Without a sleeper nothing is slept.
class Pacer {
public:
    Pacer(const Clock& clock, Sleeper* sleeper) : clock_(clock), sleeper_(sleeper) {}

    // Sleeps until `margin()` before `deadline` when more than that is left, and returns the clock's
    // time afterwards. The first call measures the wake-ups first (learnWakeUps).
    double sleepTowards(double deadline);

    // A few short sleeps whose lateness sets the first margin.
    void learnWakeUps();

    double margin() const { return margin_; }
    bool sleeps() const { return sleeper_ != nullptr; }

    static constexpr double kStartMargin = 200e-6;
    static constexpr double kMinMargin = 2e-6;
    static constexpr double kMaxMargin = 0.5e-3;
    static constexpr int kProbeSleeps = 16;
    static constexpr double kProbeSeconds = 20e-6;
    // Without a slept pause for this long, a pause shorter than the margin sleeps a quarter of
    // itself, so that the margin follows a machine that has become quieter.
    static constexpr double kStaleSeconds = 0.1;
    static constexpr std::size_t kSamples = 64;
    static constexpr double kPercentile = 0.75;
    static constexpr double kShrinkShare = 1.0 / 8; // of the way down per wake-up

private:
    double sleepAndLearn(double target);
    void learn(double lateness);
    double recentLateness() const; // the percentile of the wake-ups kept

    const Clock& clock_;
    Sleeper* sleeper_;
    bool learned_ = false;
    std::array<double, kSamples> lateness_{};
    std::size_t samples_ = 0; // how many of lateness_ hold a wake-up
    std::size_t next_ = 0; // where the next wake-up goes
    double margin_ = kStartMargin;
    double lastSlept_ = 0;
};

} // namespace clinora
