// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pacer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include <sys/prctl.h>

namespace clinora {

SystemSleeper::SystemSleeper()
{
    // One nanosecond: the smallest slack the kernel takes (0 would restore the default).
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void SystemSleeper::sleepUntil(double deadline)
{
    const double whole = std::floor(deadline);
    timespec until{};
    until.tv_sec = static_cast<std::time_t>(whole);
    until.tv_nsec = static_cast<long>((deadline - whole) * 1e9);
    if (until.tv_nsec > 999'999'999)
        until.tv_nsec = 999'999'999;
    // A signal ends the sleep early: sleep on to the same time.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

double Pacer::sleepTowards(double deadline)
{
    double now = clock_.seconds();
    if (!sleeper_)
        return now;
    if (!learned_) {
        learnWakeUps();
        now = clock_.seconds();
    }
    const double left = deadline - now;
    if (left <= 0)
        return now;
    if (left > margin_)
        return sleepAndLearn(deadline - margin_);
    if (now - lastSlept_ > kStaleSeconds)
        return sleepAndLearn(now + left / 4);
    return now;
}

void Pacer::learnWakeUps()
{
    learned_ = true;
    if (!sleeper_)
        return;
    for (int i = 0; i < kProbeSleeps; ++i)
        sleepAndLearn(clock_.seconds() + kProbeSeconds);
    // The first measurement replaces the cautious start value outright.
    margin_ = std::clamp(recentLateness(), kMinMargin, kMaxMargin);
}

double Pacer::sleepAndLearn(double target)
{
    sleeper_->sleepUntil(target);
    const double now = clock_.seconds();
    learn(std::max(0.0, now - target));
    lastSlept_ = now;
    return now;
}

double Pacer::recentLateness() const
{
    if (samples_ == 0)
        return margin_;
    std::array<double, kSamples> sorted = lateness_;
    const auto rank = static_cast<std::ptrdiff_t>(std::lround(kPercentile * static_cast<double>(samples_ - 1)));
    std::nth_element(sorted.begin(), sorted.begin() + rank, sorted.begin() + static_cast<std::ptrdiff_t>(samples_));
    return sorted[static_cast<std::size_t>(rank)];
}

void Pacer::learn(double lateness)
{
    lateness_[next_] = lateness;
    next_ = (next_ + 1) % kSamples;
    samples_ = std::min(samples_ + 1, kSamples);
    const double recent = recentLateness();
    // A later machine is believed at once; a quieter one only bit by bit.
    margin_ = recent > margin_ ? recent : margin_ + (recent - margin_) * kShrinkShare;
    margin_ = std::clamp(margin_, kMinMargin, kMaxMargin);
}

} // namespace clinora
