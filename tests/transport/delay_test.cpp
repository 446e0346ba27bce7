// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/pacer.h"
#include "platform/recording_user_interface.h"
#include "support/fakes.h"
#include "transport/delay.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

struct DelayRig {
    explicit DelayRig(bool commandLine = false) : timer(clock, ui, loop, commandLine) { loop.clock = &clock; }
    ManualClock clock;
    RecordingUserInterface ui;
    CountingLoop loop;
    DelayTimer timer;
};

} // namespace

TEST(DelayTest, WaitsWholeTenMicrosecondUnits)
{
    const std::pair<float, std::size_t> cases[] = {
        {0.004f, 1}, {-3.0f, 1}, {0.01f, 1}, {0.1f, 10}, {0.2f, 20}, {0.015f, 2}, {0.025f, 2}, {500.0f, 50000},
    };
    for (auto [ms, units] : cases) {
        DelayRig rig;
        rig.timer.markCalibrated(3);
        rig.timer.Delay(ms);
        EXPECT_EQ(rig.loop.spins, std::vector<std::int32_t>(units, 3)) << ms;
    }
}

TEST(DelayTest, ZeroIsFortyPassesWithoutCalibrating)
{
    DelayRig rig;
    rig.timer.Delay(0);
    EXPECT_EQ(rig.loop.spins, std::vector<std::int32_t>{40});
    EXPECT_FALSE(rig.timer.DelayCalibrated);
    EXPECT_TRUE(rig.ui.busyChanges.empty());
}

TEST(DelayTest, FirstRealDelayCalibrates)
{
    DelayRig rig;
    rig.loop.secondsPerPass = 1e-9;
    rig.timer.Delay(0.1f);
    EXPECT_TRUE(rig.timer.DelayCalibrated);
    EXPECT_EQ(rig.timer.DelayCount, 10000);
}

TEST(CalibrateDelayTest, FastMachineIsScaledUpThenMeasured)
{
    // 1 ns a pass: Delay(500) with 1000 passes a unit takes 0.05 s, so only the sixfold step runs.
    DelayRig rig;
    rig.loop.secondsPerPass = 1e-9;
    rig.timer.CalibrateDelay();
    EXPECT_EQ(rig.timer.DelayCount, 10000); // 10 us / 1 ns
    const std::vector<std::int32_t> counts{1000, 6000, 10000};
    std::vector<std::int32_t> seen;
    for (std::int32_t c : rig.loop.spins)
        if (seen.empty() || seen.back() != c)
            seen.push_back(c);
    EXPECT_EQ(seen, counts);
    EXPECT_EQ(rig.ui.busyChanges, (std::vector<bool>{true, false}));
}

TEST(CalibrateDelayTest, SlowMachineSkipsTheCoarseSteps)
{
    // 4 ns a pass: Delay(500) takes 0.2 s at the starting count.
    DelayRig rig;
    rig.loop.secondsPerPass = 4e-9;
    rig.timer.CalibrateDelay();
    EXPECT_EQ(rig.timer.DelayCount, 2500);
    EXPECT_EQ(rig.loop.spins.front(), 1000);
    EXPECT_EQ(rig.loop.spins.at(100), 2500);
}

TEST(CalibrateDelayTest, CommandLineLowersTheStartingCount)
{
    DelayRig rig(true);
    rig.loop.secondsPerPass = 1e-9;
    rig.timer.CalibrateDelay();
    EXPECT_EQ(rig.loop.spins.front(), 200);
    EXPECT_EQ(rig.timer.DelayCount, 10000);
}

TEST(CalibrateDelayTest, FrozenClockKeepsTheCountInRange)
{
    DelayRig rig;
    rig.loop.secondsPerPass = 0.0;
    rig.timer.CalibrateDelay();
    EXPECT_EQ(rig.timer.DelayCount, DelayTimer::kMaxDelayCount);
}

TEST(DelayTest, SlowerPassesThanCalibratedAreSpunUntilTheClockShowsThePause)
{
    // Calibrated at 100 passes a unit, but each pass now takes 50 ns: a unit of passes gives only
    // 5 us, so the pause goes on in units, then in tenths of one, until the clock has seen it all.
    DelayRig rig;
    rig.timer.markCalibrated(100);
    rig.loop.secondsPerPass = 5e-8;
    const double start = rig.clock.seconds();
    rig.timer.Delay(0.1f);
    EXPECT_GE(rig.clock.seconds() - start, 1e-4 - 1e-12);
    EXPECT_LE(rig.clock.seconds() - start, 1e-4 + 5e-7);
    EXPECT_EQ(rig.loop.spins.front(), 100);
    EXPECT_EQ(rig.loop.spins.back(), 10);
}

TEST(DelayTest, SlowerPassesThanCalibratedEndAtTheDeadline)
{
    // Calibrated at 100 passes a unit, but each pass now takes 300 ns: a unit of passes lasts
    // 30 us, so the 0.1 ms pause is over by the clock after four units, not ten.
    DelayRig rig;
    rig.timer.markCalibrated(100);
    rig.loop.secondsPerPass = 3e-7;
    const double start = rig.clock.seconds();
    rig.timer.Delay(0.1f);
    EXPECT_GE(rig.clock.seconds() - start, 1e-4 - 1e-12);
    EXPECT_LE(rig.clock.seconds() - start, 1e-4 + 3e-5);
    EXPECT_EQ(rig.loop.spins, std::vector<std::int32_t>(4, 100));
}

TEST(DelayTest, CountAloneDecidesWhenTheClockStandsStill)
{
    DelayRig rig;
    rig.loop.clock = nullptr;
    rig.timer.markCalibrated(100);
    rig.timer.Delay(0.2f);
    EXPECT_EQ(rig.loop.spins, std::vector<std::int32_t>(20, 100));
}

TEST(CalibrateDelayTest, ProgressRunsFromNoneToAllInOrder)
{
    // Cases: a fast machine (coarse steps run) and a slow one (they are skipped).
    for (double secondsPerPass : {1e-9, 4e-9}) {
        DelayRig rig;
        rig.loop.secondsPerPass = secondsPerPass;
        std::vector<double> reported;
        rig.timer.setCalibrationProgress([&](double fraction) { reported.push_back(fraction); });
        rig.timer.CalibrateDelay();
        ASSERT_GE(reported.size(), 8u) << secondsPerPass;
        EXPECT_EQ(reported.front(), 0.0);
        EXPECT_EQ(reported.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << secondsPerPass;
        // The final 2 ms measurement, 200 units, reports every 20 of them.
        const auto finalReports = std::count_if(reported.begin(), reported.end(), [](double f) { return f > 0.1; });
        EXPECT_GE(finalReports, 6) << secondsPerPass;
    }
}

TEST(CalibrateDelayTest, SlowProgressReportsLeaveTheCountAsItWould)
{
    // Each report takes 20 ms (a repaint of the start-up window): the count is the one measured
    // without reports, and no report comes after the calibration.
    for (double secondsPerPass : {1e-9, 4e-9, 2.5e-8}) {
        DelayRig quiet;
        quiet.loop.secondsPerPass = secondsPerPass;
        quiet.timer.CalibrateDelay();

        DelayRig shown;
        shown.loop.secondsPerPass = secondsPerPass;
        int reports = 0;
        shown.timer.setCalibrationProgress([&](double) {
            ++reports;
            shown.clock.advance(0.02);
        });
        shown.timer.CalibrateDelay();
        EXPECT_GT(reports, 0);
        EXPECT_EQ(shown.timer.DelayCount, quiet.timer.DelayCount) << secondsPerPass;
        const int afterCalibration = reports;
        shown.timer.Delay(100);
        EXPECT_EQ(reports, afterCalibration);
    }
}

TEST(DelayTest, AnOwedPauseWaitsOutOnlyWhatIsLeftOfIt)
{
    // 0.2 ms owed; a unit of 100 passes lasts the 10 us it should (a hair more, so that sums of
    // units are not short of the pause by a rounding).
    for (double elapsed : {0.0, 0.5e-4, 1.5e-4, 2e-4, 1e-3}) {
        DelayRig rig;
        rig.timer.markCalibrated(100);
        rig.loop.secondsPerPass = 1.0001e-7;
        const double start = rig.clock.seconds();
        rig.timer.owe(0.2f);
        rig.clock.advance(elapsed);
        rig.timer.payOwed();
        const double ended = rig.clock.seconds() - start;
        EXPECT_GE(ended, std::max(elapsed, 2e-4 - 1e-12)) << elapsed;
        EXPECT_LE(ended, std::max(elapsed, 2e-4 + 1.1e-6)) << elapsed;
        EXPECT_EQ(rig.loop.spins.empty(), elapsed >= 2e-4) << elapsed;
        const std::size_t spun = rig.loop.spins.size();
        rig.timer.payOwed();
        EXPECT_EQ(rig.loop.spins.size(), spun) << "paid once";
    }
    // A clock that stands still cannot tell what has passed: the whole pause is counted.
    DelayRig still;
    still.loop.clock = nullptr;
    still.timer.markCalibrated(100);
    still.timer.owe(0.2f);
    still.timer.payOwed();
    EXPECT_EQ(still.loop.spins, std::vector<std::int32_t>(20, 100));
}

TEST(DelayTest, AnOwedPauseEndsOnTheClockAndTheLaterOfTwoHolds)
{
    struct Case {
        const char* name;
        float firstMs;
        double secondOwedAfter; // seconds after the first owe; negative for none
        float secondMs;
        double paidAfter; // seconds after the first owe
        double endsAfter; // when the pause is over, seconds after the first owe
    };
    const Case cases[] = {
        {"73.4 us left, not a whole number of units", 0.2f, -1, 0, 1.266e-4, 2e-4},
        {"a shorter pause owed later leaves the longer one", 1.0f, 1e-4, 0.2f, 1e-4, 1e-3},
        {"a pause owed later that ends later replaces it", 0.2f, 1e-4, 0.2f, 1e-4, 3e-4},
    };
    for (const Case& c : cases) {
        DelayRig rig;
        rig.timer.markCalibrated(100);
        rig.loop.secondsPerPass = 1.0001e-7;
        const double start = rig.clock.seconds();
        rig.timer.owe(c.firstMs);
        if (c.secondOwedAfter >= 0) {
            rig.clock.advance(c.secondOwedAfter);
            rig.timer.owe(c.secondMs);
        }
        rig.clock.set(start + c.paidAfter);
        rig.timer.payOwed();
        const double ended = rig.clock.seconds() - start;
        EXPECT_GE(ended, c.endsAfter - 1e-12) << c.name;
        EXPECT_LT(ended, c.endsAfter + 1.5e-6) << c.name << ": the last part waited in steps of a microsecond";
    }
}

namespace {

// A pause loop of 10 us a unit of 100 passes, and a sleeper whose wake-ups follow a script; the
// wake-up margin is first measured as 30 us.
struct SleepingRig {
    SleepingRig() : sleeper(clock), timer(clock, ui, loop, false, &sleeper)
    {
        loop.clock = &clock;
        loop.secondsPerPass = 1e-7;
        timer.markCalibrated(100);
        sleeper.script.assign(Pacer::kProbeSleeps, kProbeLateness);
    }
    static constexpr double kProbeLateness = 30e-6;
    ManualClock clock{50.0};
    RecordingUserInterface ui;
    CountingLoop loop;
    ScriptedSleeper sleeper;
    DelayTimer timer;
};

} // namespace

TEST(DelayTest, ALateWakeUpNeverShortensAPauseAndAnEarlyOneIsSpunOut)
{
    struct Case {
        const char* name;
        double lateness; // of the pause's own wake-up, after the time it asked for
    };
    const Case cases[] = {
        {"a millisecond early", -1e-3},     {"on time", 0.0},
        {"late, within the margin", 25e-6}, {"late by the margin", 30e-6},
        {"late past the deadline", 2e-3},
    };
    for (const Case& c : cases) {
        SleepingRig rig;
        rig.timer.pauseUntil(rig.clock.seconds() + 1e-3); // the first pause measures the wake-ups
        rig.sleeper.script = {c.lateness};
        rig.loop.spins.clear();
        const std::size_t probes = rig.sleeper.deadlines.size();
        const double start = rig.clock.seconds();
        rig.timer.Delay(5.0f);
        const double ended = rig.clock.seconds() - start;
        ASSERT_EQ(rig.sleeper.deadlines.size(), probes + 1) << c.name;
        EXPECT_NEAR(rig.sleeper.deadlines.back() - start, 5e-3 - SleepingRig::kProbeLateness, 1e-9) << c.name;
        const double woke = 5e-3 - SleepingRig::kProbeLateness + c.lateness;
        EXPECT_GE(ended, 5e-3 - 1e-12) << c.name;
        if (woke < 5e-3) {
            EXPECT_LE(ended, 5e-3 + 1.01e-6) << c.name << ": spun out to the deadline";
            EXPECT_FALSE(rig.loop.spins.empty()) << c.name;
        } else {
            EXPECT_NEAR(ended, woke, 1e-9) << c.name;
            EXPECT_TRUE(rig.loop.spins.empty()) << c.name;
        }
    }
}

TEST(DelayTest, PausesShorterThanTheMarginOnlySpin)
{
    SleepingRig rig;
    rig.timer.pauseUntil(rig.clock.seconds() + 1e-3);
    const std::size_t slept = rig.sleeper.deadlines.size();
    ASSERT_NEAR(rig.timer.wakeMargin(), SleepingRig::kProbeLateness, 1e-9);
    for (float ms : {0.01f, 0.02f, 0.03f}) {
        const double start = rig.clock.seconds();
        rig.timer.Delay(ms);
        EXPECT_GE(rig.clock.seconds() - start, ms * 1e-3 - 1e-12) << ms;
    }
    EXPECT_EQ(rig.sleeper.deadlines.size(), slept);
    rig.timer.Delay(0.04f);
    EXPECT_EQ(rig.sleeper.deadlines.size(), slept + 1) << "longer than the margin: slept";
}

TEST(DelayTest, RealPausesNeverEndBeforeTheirDeadline)
{
    // The machine's own clock and sleeper, checked by a clock read outside Delay: a lower bound.
    SteadyClock clock;
    RecordingUserInterface ui;
    BusyLoop loop;
    SystemSleeper sleeper;
    DelayTimer timer(clock, ui, loop, false, &sleeper);
    timer.CalibrateDelay();
    for (float ms : {0.01f, 0.1f, 0.3f, 2.0f})
        for (int i = 0; i < 20; ++i) {
            const double start = clock.seconds();
            timer.Delay(ms);
            EXPECT_GE(clock.seconds() - start, DelayTimer::pauseSeconds(ms)) << ms;
        }
}
