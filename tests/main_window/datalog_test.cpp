// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>

#include "main_window/datalog.h"

using namespace clinora;

TEST(DatalogNamingTest, NameIsFolderBaseUnderscoreIndexAndExtension)
{
    const DatalogFolders folders{QDir::tempPath(), QDir::tempPath() + "/unused"};
    bool fallback = true;
    EXPECT_EQ(datalogFileName(folders, "Datalog", "1", ".csv", &fallback),
              QDir(QDir::tempPath()).filePath("Datalog_1.csv"));
    EXPECT_FALSE(fallback);
    EXPECT_EQ(datalogFileName(folders, "/var/log/x", "7", ".txt", &fallback), "/var/log/x_7.txt");
    EXPECT_FALSE(fallback);
}

TEST(DatalogFormatTest, SeparatorAndExtensionFollowTheDecimalSeparator)
{
    const DatalogFormat point = DatalogFormat::forLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(point.separator, QLatin1Char(','));
    EXPECT_EQ(point.extension, ".csv");
    const DatalogFormat comma = DatalogFormat::forLocale(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(comma.separator, QLatin1Char('\t'));
    EXPECT_EQ(comma.extension, ".txt");
    EXPECT_EQ(comma.decimalSeparator, ',');
}

TEST(DatalogFormatTest, RecordLine)
{
    DatalogRecord r;
    r.index = 12;
    r.values = {3.3, -0.5, 0.25, 0, 24.5, -30, 1e-7};
    r.newData = "Old";
    r.error = "Alarm";
    r.status = 144;
    const DatalogFormat point = DatalogFormat::forLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(datalogRecordLine(r, point.layout()), "12,3.3,-0.5,0.25,0,24.5,-30,1e-07,Old,Alarm,144\r\n");
    const DatalogFormat comma = DatalogFormat::forLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(datalogRecordLine(r, comma.layout()), "12\t3,3\t-0,5\t0,25\t0\t24,5\t-30\t1e-07\tOld\tAlarm\t144\r\n");
}
