// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>

#include "evaluation/datalog_format.h"
#include "evaluation/output_pass.h"
#include "platform/clock.h"
#include "platform/wall_clock.h"

using namespace clinora;

TEST(DatalogTextTest, TimestampsAddTwoTitledFieldsAtTheEndOfEachRecord)
{
    for (const char decimal : {'.', ','}) {
        const DatalogLayout layout = DatalogLayout::forDecimalSeparator(decimal);
        const std::string s(1, layout.separator);
        DatalogHeader header;
        header.date = "12/15/26";
        header.loopDelayMs = 10;
        header.smplPrd = "4";
        header.avgCnt = "8";
        header.timestamps = true;
        const std::string text = datalogHeaderLines(header, layout);
        EXPECT_NE(text.find("New  " + s + "Error" + s + "Status" + s + "Elapsed" + s + "Time\r\n"), std::string::npos);
        EXPECT_NE(text.find(s + "dgr" + s + s + s + s + "s\r\n"), std::string::npos) << text;

        OutputPass pass;
        pass.values = {3.3, 0.5, -0.25, 1, 25, 30, -14.5, 0};
        pass.newData = true;
        pass.status = 0x100;
        pass.alarm = true;
        DatalogRecord record = datalogRecordFromPass(7, pass);
        ManualClock clock(100.0);
        FixedWallClock wall(1'797'312'151'123, -5 * 3600);
        DatalogStamper stamper(clock, wall);
        EXPECT_EQ(stamper.stamp().elapsedSeconds, 0.0);
        clock.advance(1.2345);
        record.stamp = stamper.stamp();
        const std::string d(1, decimal);
        EXPECT_EQ(datalogRecordLine(record, layout), "7" + s + "3" + d + "3" + s + "0" + d + "5" + s + "-0" + d + "25" +
                                                         s + "1" + s + "25" + s + "30" + s + "-14" + d + "5" + s +
                                                         "New" + s + "Alarm" + s + "256" + s + "1" + d + "234" + s +
                                                         "2026-12-15T00:22:31.123-05:00\r\n");
    }
}

TEST(DatalogTextTest, WithoutTimestampsTheLayoutIsTheClassicOne)
{
    const DatalogLayout layout = DatalogLayout::forDecimalSeparator('.');
    DatalogHeader header;
    header.date = "d";
    header.smplPrd = "4";
    header.avgCnt = "8";
    EXPECT_EQ(datalogHeaderLines(header, layout),
              "CLINORA Datalog File\r\nDate,d\r\nLoopDelay,0 mS\r\nSmpl Prd,4 mS\r\nAvg Cnt,8\r\n"
              "Index,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,Status\r\n,V,G,G,V,dgrC,dgr,dgr\r\n");
    EXPECT_EQ(datalogBaseFileName("Datalog", "3", DatalogLayout::forDecimalSeparator(',')), "Datalog_3.txt");
}

TEST(DatalogTextTest, TheDateIsTheCLibrarysShortDateOfTheWallClocksDay)
{
    // 2026-12-15 23:30 UTC is already the 16th an hour east of Greenwich.
    const std::int64_t ms = 1797377400000;
    const char* previous = std::getenv("LC_ALL");
    const std::string kept = previous ? previous : "";
    ::setenv("LC_ALL", "C", 1);
    const std::string utc = datalogDate(FixedWallClock(ms, 0));
    const std::string east = datalogDate(FixedWallClock(ms, 3600));
    if (previous)
        ::setenv("LC_ALL", kept.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    EXPECT_EQ(utc, "12/15/26"); // the C locale's %x
    EXPECT_EQ(east, "12/16/26");
}
