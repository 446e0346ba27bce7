// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/pacer.h"
#include "platform/user_interface.h"
#include "transport/busy_loop.h"

namespace clinora {

// Pauses in steps of 10 microseconds, far below the system timer's resolution: the chip needs
// 0.1 ms after a register write and 0.2 ms after a read. A pause sleeps until shortly before its
// deadline (Pacer) and spins the last stretch by the clock, in steps of the empty loop whose speed
// CalibrateDelay measures; no pause ends before its deadline. Without a sleeper every pause spins.
class DelayTimer {
public:
    // Passes per 10 us that no processor reaches: the bound when the clock does not advance.
    static constexpr std::int32_t kMaxDelayCount = 200'000;

    DelayTimer(const Clock& clock, UserInterface& ui, BusyLoop& loop, bool commandLineGiven, Sleeper* sleeper = nullptr)
        : clock_(clock), ui_(ui), loop_(loop), commandLineGiven_(commandLineGiven), pacer_(clock, sleeper)
    {}

    // Waits `ms` milliseconds rounded to whole 10 us units, and never less than that by the clock.
    // A clock that does not move leaves the count alone to decide: DelayCount passes a unit.
    // Delay(0) is the fixed minimum pause of 40 loop passes.
    void Delay(float ms);

    // How long Delay(ms) pauses, for ms above 0: whole 10 us units, at least one.
    static double pauseSeconds(float ms);

    // Waits until `deadline` by the clock: sleeps most of the way, spins the rest. Calibrates
    // first when that has not been done.
    void pauseUntil(double deadline);

    // How long before a deadline the pauses stop sleeping and spin, as learned on this machine.
    double wakeMargin() const { return pacer_.margin(); }

    // A pause the chip is owed from now on, waited out before its next frame rather than at once
    // (payOwed): whatever the program does in between counts towards it. A pause still owed
    // that ends later is kept.
    void owe(float ms)
    {
        const double until = clock_.seconds() + ms * 1e-3;
        if (!owing_ || until > owedUntil_)
            owedUntil_ = until;
        owing_ = true;
    }
    // Waits out what is left of an owed pause by the clock; a clock that has not moved leaves the
    // whole pause to the count, as Delay does.
    void payOwed();

    // Measures how many loop passes make up 10 us (a few milliseconds: the pauses end by
    // the clock, the count only sets the step of their spin), and the machine's wake-up lateness.
    void CalibrateDelay();

    // Told how far the calibration has come (0 to 1) about every 0.2 ms of counted passes, so that
    // a start-up window can show it. The time the report takes is left out of the measurement, so
    // the count comes out as it would without it.
    using Progress = std::function<void(double fraction)>;
    void setCalibrationProgress(Progress progress) { progress_ = std::move(progress); }

    // Units of 10 us between two progress reports.
    static constexpr std::int32_t kUnitsPerProgressReport = 20;

    // For tests that do not measure time: use `count` passes per unit without calibrating.
    void markCalibrated(std::int32_t count)
    {
        DelayCalibrated = true;
        DelayCount = count;
    }

    std::int32_t DelayCount = 0;
    bool DelayCalibrated = false;

private:
    double timeDelay(float ms, double progressEnd);
    void reportProgress(double fraction);
    void countUnits(double units);
    void spinUntil(double deadline);

    const Clock& clock_;
    UserInterface& ui_;
    BusyLoop& loop_;
    bool commandLineGiven_;
    Pacer pacer_;
    bool calibrating_ = false; // the calibration measures the bare count
    Progress progress_;
    double progressStart_ = 0; // where the measurement in progress starts and ends on the bar
    double progressEnd_ = 0;
    double reportSeconds_ = 0; // time spent in progress reports during the measurement
    bool owing_ = false; // a pause is owed (owe), until owedUntil_ by the clock
    double owedUntil_ = 0;
};

} // namespace clinora
