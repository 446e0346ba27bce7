// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "chip/timing.h"

using namespace clinora;

TEST(SamplePeriodTest, ConvertsBothTimeBases)
{
    EXPECT_FLOAT_EQ(SmplPrdToMsec(0), 0.12207f);
    EXPECT_NEAR(SmplPrdToMsec(1), 0.24414, 1e-5);
    EXPECT_NEAR(SmplPrdToMsec(4), 0.61035, 1e-5);
    EXPECT_NEAR(SmplPrdToMsec(127), 15.625, 1e-3);
    EXPECT_FLOAT_EQ(SmplPrdToMsec(128), 3.784f);
    EXPECT_NEAR(SmplPrdToMsec(255), 484.352, 1e-3);
}
