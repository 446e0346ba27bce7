// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/delay.h"

#include <algorithm>

#include "numbers/conversions.h"

namespace clinora {

namespace {

constexpr std::int32_t kMinimumPausePasses = 40;
constexpr double kCoarseShare = 0.1;   // of the calibration's progress bar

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
    if (ms < 0.01f)
        ms = 0.01f;
    // Single-precision product, as the pause is given: 0.015 ms is 1.5 units and rounds to 2.
    const double units = roundHalfEven(static_cast<double>(ms * 100.0f));
    if (!DelayCalibrated)
        CalibrateDelay();
    const double start = clock_.seconds();
    const double seconds = units * 1e-5;
    const bool reporting = calibrating_ && progress_;
    std::int32_t sinceReport = 0;
    for (double u = 0; u < units; ++u) {
        loop_.spin(DelayCount);
        if (reporting && ++sinceReport == kUnitsPerProgressReport) {
            sinceReport = 0;
            reportProgress(progressStart_ + (progressEnd_ - progressStart_) * (u + 1) / units);
        }
        // Passes slower than during calibration (another load, a power-saving clock) would make
        // the counted pause overshoot: it ends when the clock shows it done. The calibration
        // itself measures the bare count.
        if (!calibrating_ && clock_.seconds() - start >= seconds)
            return;
    }
    if (!calibrating_)
        waitUntilElapsed(start, seconds);
}

void DelayTimer::payOwed()
{
    if (!owing_)
        return;
    owing_ = false;
    // A nanosecond left is the rounding of the times, not a part of the pause.
    constexpr double kRoundingSeconds = 1e-9;
    const double now = clock_.seconds();
    const double left = owedUntil_ - now;
    if (left <= kRoundingSeconds)
        return;
    Delay(static_cast<float>(left * 1000.0));
    // Delay waits whole units, the nearest number to what was left: the rest of the last one is
    // waited by the clock.
    waitUntilElapsed(now, left);
}

void DelayTimer::waitUntilElapsed(double start, double seconds)
{
    // The chip's pauses are minimums. When the processor runs slower passes than it did during
    // calibration (another load, a power-saving clock), the counted passes end early: spin on in
    // steps of about a microsecond until the clock confirms the pause. A clock that did not move
    // during the counted passes cannot confirm anything, so the count alone decides then.
    double now = clock_.seconds();
    if (now == start)
        return;
    const std::int32_t step = std::max<std::int32_t>(1, DelayCount / 10);
    while (now - start < seconds) {
        loop_.spin(step);
        const double later = clock_.seconds();
        if (later == now)
            return;
        now = later;
    }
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

    // Coarse passes first, until the test pause is long enough for the clock to resolve. On the
    // bar they take the first tenth; the final measurement fills the rest.
    double d = timeDelay(500, kCoarseShare / 3);
    if (d < 0.005) {
        DelayCount *= 40;
        d = timeDelay(500, kCoarseShare * 2 / 3);
    }
    if (d < 0.1) {
        DelayCount *= 6;
        d = timeDelay(500, kCoarseShare);
    }
    d = std::max(d, 0.0005);
    DelayCount = boundedCount(DelayCount * 0.5 / d);

    // The final three-second measurement sets the count.
    progressStart_ = kCoarseShare;
    d = std::max(timeDelay(3000, 1.0), 0.1);
    DelayCount = boundedCount(DelayCount * 3.0 / d);
    ui_.setBusy(false);
    calibrating_ = false;
}

} // namespace clinora
