// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "evaluation/evaluation.h"
#include "platform/recording_user_interface.h"
#include "support/fakes.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

// Answers each register read by its address, as a chip holding the given control words would.
class ControlWordsRoute final : public FrameRoute {
public:
    bool writeFrames(std::uint16_t, std::uint16_t) override { return true; }
    bool readFrames(std::uint16_t command, std::uint16_t& word) override
    {
        switch (command >> 8) {
        case 0x32:
            word = gpio;
            break;
        case 0x28:
            word = alm;
            break;
        case 0x34:
            word = msc;
            break;
        default:
            word = 0;
            break;
        }
        return true;
    }
    std::uint16_t gpio = 0, alm = 0, msc = 0;
};

} // namespace

TEST(DioUsageTest, ReadDioUsageRecomputesBothPinsLastClaimantWins)
{
    struct Case {
        std::uint16_t gpio, alm, msc;
        std::int16_t pin0, pin1;
    };
    const Case cases[] = {
        {0x0003, 0x0005, 0x0000, 1, 2}, {0x0000, 0x0004, 0x0004, 3, 0}, {0x0000, 0x0001, 0x0000, 0, 0},
        {0x0300, 0x0000, 0x0000, 0, 0}, {0x0000, 0x0000, 0x0005, 0, 3}, {0x0000, 0x0000, 0x0000, 0, 0},
    };
    for (const Case& c : cases) {
        RecordingPort port;
        ManualClock clock;
        RecordingUserInterface ui;
        CountingLoop loop;
        Evaluation eval{Platform{port, clock, ui, loop, false}};
        eval.regTable.BuildRegTable();
        eval.delay.markCalibrated(1);
        ControlWordsRoute route;
        route.gpio = c.gpio;
        route.alm = c.alm;
        route.msc = c.msc;
        eval.regs.setAdapterRoute(&route);
        eval.settings.Interface = Settings::kUsbAdapter;
        eval.dio.DioUsage = {2, 3}; // stale marks are lowered

        eval.dio.ReadDioUsage(eval.regs);
        EXPECT_EQ(eval.dio.DioUsage[0], c.pin0) << c.gpio << " " << c.alm << " " << c.msc;
        EXPECT_EQ(eval.dio.DioUsage[1], c.pin1) << c.gpio << " " << c.alm << " " << c.msc;
        EXPECT_EQ(eval.dio.GpioCtrlWord, c.gpio & 0x3FF);
        EXPECT_EQ(eval.dio.AlmCtrlWord, c.alm);
        EXPECT_EQ(eval.dio.MscCtrlWord, c.msc & 0x1FF);
    }
}

TEST(DioUsageTest, MarkingRulesOnlyRaise)
{
    DioOwnership dio;
    dio.markMsc(0x0005);
    dio.markMsc(0x0000);
    EXPECT_EQ(dio.DioUsage, (std::array<std::int16_t, 2>{0, 3}));
    dio.markAlarm(0x0004);
    dio.markGpio(0x0300);
    EXPECT_EQ(dio.DioUsage, (std::array<std::int16_t, 2>{2, 3}));
    dio.markGpio(0x0003);
    EXPECT_EQ(dio.DioUsage, (std::array<std::int16_t, 2>{1, 1}));
}
