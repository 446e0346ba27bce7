// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/delay.h"

#include <algorithm>

#include "numbers/conversions.h"

namespace clinora {

namespace {

constexpr std::int32_t kMinimumPausePasses = 40;
constexpr double kUnitSeconds = 1e-5;
// A nanosecond left is the rounding of the times, not a part of the pause.
constexpr double kRoundingSeconds = 1e-9;
constexpr double kCoarseShare = 0.1; // of the calibration's progress bar
// The calibration's test pauses: coarse ones until the count is about right, then the final one.
constexpr float kCoarseMs = 1.0f;
constexpr float kFinalMs = 2.0f;

std::int32_t boundedCount(double count)
{
    return static_cast<std::int32_t>(
        std::clamp(roundHalfEven(count), 1.0, static_cast<double>(DelayTimer::kMaxDelayCount)));
}

} // namespace

void DelayTimer::Delay(float ms)
{
    if (ms == 0.0f) {
        loop_.spin(kMinimumPausePasses);
        return;
    }
    const double seconds = pauseSeconds(ms);
    if (!DelayCalibrated)
        CalibrateDelay();
    const double start = clock_.seconds();
    // The calibration measures the bare count of passes.
    if (calibrating_)
        countUnits(roundHalfEven(seconds / kUnitSeconds));
    else
        pauseUntil(start + seconds);
}

double DelayTimer::pauseSeconds(float ms)
{
    if (ms < 0.01f)
        ms = 0.01f;
    // Single-precision product, as the pause is given: 0.015 ms is 1.5 units and rounds to 2.
    return roundHalfEven(static_cast<double>(ms * 100.0f)) * kUnitSeconds;
}

void DelayTimer::pauseUntil(double deadline)
{
    if (!DelayCalibrated)
        CalibrateDelay();
    if (deadline - clock_.seconds() <= kRoundingSeconds)
        return;
    pacer_.sleepTowards(deadline);
    spinUntil(deadline);
}

void DelayTimer::countUnits(double units)
{
    const bool reporting = calibrating_ && progress_;
    std::int32_t sinceReport = 0;
    for (double u = 0; u < units; ++u) {
        loop_.spin(DelayCount);
        if (reporting && ++sinceReport == kUnitsPerProgressReport) {
            sinceReport = 0;
            reportProgress(progressStart_ + (progressEnd_ - progressStart_) * (u + 1) / units);
        }
    }
}

void DelayTimer::spinUntil(double deadline)
{
    // Whole units of DelayCount passes while a unit is left, then about a microsecond at a time,
    // so that the pause ends within a microsecond of its deadline and never before it.
    const std::int32_t fine = std::max<std::int32_t>(1, DelayCount / 10);
    double now = clock_.seconds();
    while (deadline - now > kRoundingSeconds) {
        const double left = deadline - now;
        const bool wholeUnit = left >= kUnitSeconds - kRoundingSeconds;
        loop_.spin(wholeUnit ? DelayCount : fine);
        const double later = clock_.seconds();
        if (later == now) {
            // A clock that does not move cannot end the pause: the count of the units left does.
            if (wholeUnit)
                countUnits(roundHalfEven(left / kUnitSeconds) - 1);
            return;
        }
        now = later;
    }
}

void DelayTimer::payOwed()
{
    if (!owing_)
        return;
    owing_ = false;
    pauseUntil(owedUntil_);
}

void DelayTimer::reportProgress(double fraction)
{
    const double before = clock_.seconds();
    progress_(fraction);
    reportSeconds_ += clock_.seconds() - before;
}

double DelayTimer::timeDelay(float ms, double progressEnd)
{
    progressEnd_ = progressEnd;
    reportSeconds_ = 0;
    const double start = clock_.seconds();
    Delay(ms);
    const double elapsed = clock_.seconds() - start - reportSeconds_;
    if (progress_)
        reportProgress(progressEnd);
    progressStart_ = progressEnd;
    return elapsed;
}

void DelayTimer::CalibrateDelay()
{
    calibrating_ = true;
    DelayCalibrated = true;
    DelayCount = 1000;
    ui_.setBusy(true);
    if (commandLineGiven_)
        DelayCount /= 5;
    progressStart_ = 0;
    if (progress_)
        reportProgress(0);

    // Coarse passes first, until the test pause is long enough for the clock to resolve well. On
    // the bar they take the first tenth; the final measurement fills the rest. A monotonic clock
    // resolves microseconds, so a few milliseconds measure the count closely; the pauses end by
    // the clock and the count only sets the step of their last spin.
    double d = timeDelay(kCoarseMs, kCoarseShare / 3);
    if (d < kCoarseMs * 1e-5) {
        DelayCount *= 40;
        d = timeDelay(kCoarseMs, kCoarseShare * 2 / 3);
    }
    if (d < kCoarseMs * 2e-4) {
        DelayCount *= 6;
        d = timeDelay(kCoarseMs, kCoarseShare);
    }
    d = std::max(d, kCoarseMs * 1e-6);
    DelayCount = boundedCount(static_cast<double>(DelayCount) * kCoarseMs * 1e-3 / d);

    progressStart_ = kCoarseShare;
    d = std::max(timeDelay(kFinalMs, 1.0), kFinalMs * 1e-3 / 30);
    DelayCount = boundedCount(static_cast<double>(DelayCount) * kFinalMs * 1e-3 / d);
    pacer_.learnWakeUps();
    ui_.setBusy(false);
    calibrating_ = false;
}

} // namespace clinora
