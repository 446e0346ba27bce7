// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/pacer.h"
#include "sim/simulated_hardware.h"
#include "support/fakes.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

struct PacerRig {
    explicit PacerRig(double probeLateness) : sleeper(clock), pacer(clock, &sleeper)
    {
        sleeper.script.assign(Pacer::kProbeSleeps, probeLateness);
        pacer.learnWakeUps();
    }
    void wakeUps(int n, double lateness)
    {
        for (int i = 0; i < n; ++i) {
            sleeper.script = {lateness};
            pacer.sleepTowards(clock.seconds() + 0.01);
        }
    }
    ManualClock clock{100.0};
    ScriptedSleeper sleeper;
    Pacer pacer;
};

} // namespace

TEST(PacerTest, TheFirstMarginIsTheMeasuredLateness)
{
    for (double lateness : {0.0, 30e-6, 400e-6, 0.1}) {
        PacerRig rig(lateness);
        EXPECT_EQ(rig.sleeper.deadlines.size(), std::size_t(Pacer::kProbeSleeps));
        EXPECT_NEAR(rig.pacer.margin(), std::clamp(lateness, Pacer::kMinMargin, Pacer::kMaxMargin), 1e-9) << lateness;
    }
}

TEST(PacerTest, TheMarginGrowsAtOnceAndShrinksSlowly)
{
    PacerRig rig(30e-6);
    rig.wakeUps(10, 300e-6); // the machine got busy
    EXPECT_NEAR(rig.pacer.margin(), 300e-6, 1e-9);
    rig.wakeUps(1, 30e-6);
    EXPECT_NEAR(rig.pacer.margin(), 300e-6, 1e-9) << "one quick wake-up proves nothing";
    rig.wakeUps(20, 30e-6);
    const double partly = rig.pacer.margin();
    EXPECT_GT(partly, 30e-6);
    EXPECT_LT(partly, 300e-6);
    rig.wakeUps(200, 30e-6);
    EXPECT_NEAR(rig.pacer.margin(), 30e-6, 1e-7);
}

TEST(PacerTest, SleepsUntilTheMarginBeforeTheDeadlineOrNotAtAll)
{
    PacerRig rig(50e-6);
    const std::size_t probes = rig.sleeper.deadlines.size();
    const double now = rig.clock.seconds();
    rig.sleeper.script = {0.0};
    rig.pacer.sleepTowards(now + 40e-6); // shorter than the margin
    EXPECT_EQ(rig.sleeper.deadlines.size(), probes);
    rig.pacer.sleepTowards(now + 1e-3);
    ASSERT_EQ(rig.sleeper.deadlines.size(), probes + 1);
    EXPECT_NEAR(rig.sleeper.deadlines.back(), now + 1e-3 - 50e-6, 1e-9);
    // Long without a slept pause: a short one sleeps a quarter of itself to measure the machine.
    rig.clock.advance(2 * Pacer::kStaleSeconds);
    const double later = rig.clock.seconds();
    rig.pacer.sleepTowards(later + 40e-6);
    ASSERT_EQ(rig.sleeper.deadlines.size(), probes + 2);
    EXPECT_NEAR(rig.sleeper.deadlines.back(), later + 10e-6, 1e-9);
}

TEST(PacerTest, WithoutASleeperNothingSleeps)
{
    ManualClock clock;
    Pacer pacer(clock, nullptr);
    EXPECT_EQ(pacer.sleepTowards(5.0), 0.0);
    EXPECT_FALSE(pacer.sleeps());
}

TEST(SimulatedCardTest, SpendsItsTimeAsleepThenSpinsToTheEnd)
{
    // A sleeper that wakes at or after the end: the card never spins past it and never ends early.
    for (double lateness : {0.0, 20e-6, 2e-3}) {
        PacerRig rig(lateness);
        const auto spend = sim::spendPaced(rig.clock, rig.pacer);
        const double start = rig.clock.seconds();
        rig.sleeper.script = {lateness + rig.pacer.margin()};
        spend(5e-3);
        EXPECT_NEAR(rig.sleeper.deadlines.back(), start + 5e-3 - rig.pacer.margin(), 1e-9) << lateness;
        EXPECT_GE(rig.clock.seconds() - start, 5e-3 - 1e-12) << lateness;
    }
}

TEST(SystemSleeperTest, NoPauseEndsBeforeItsDeadline)
{
    // The real clock and sleeper, checked by a clock read outside the pause: a lower bound only.
    SteadyClock clock;
    SystemSleeper sleeper;
    Pacer pacer(clock, &sleeper);
    const auto spend = sim::spendPaced(clock, pacer);
    for (double seconds : {5e-6, 100e-6, 300e-6, 2e-3})
        for (int i = 0; i < 20; ++i) {
            const double start = clock.seconds();
            spend(seconds);
            EXPECT_GE(clock.seconds() - start, seconds) << seconds;
        }
}
