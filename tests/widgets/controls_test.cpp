// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLocale>

#include "main_window/datalog.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"

using namespace clinora;

TEST(DecimalSeparatorTest, LocalesGiveTheirSeparatorOrAReadableOne)
{
    EXPECT_EQ(decimalSeparatorOf(QLocale(QLocale::English, QLocale::UnitedStates)), '.');
    EXPECT_EQ(decimalSeparatorOf(QLocale(QLocale::German, QLocale::Germany)), ',');
    // Arabic writes U+066B, which no byte of a datalog or a box can carry as one character.
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    ASSERT_NE(arabic.decimalPoint(), QStringLiteral("."));
    EXPECT_EQ(decimalSeparatorOf(arabic), '.');
    EXPECT_EQ(DatalogFormat::forLocale(arabic).decimalSeparator, '.');
}

TEST(HexInputTest, CountsCharactersAsTyped)
{
    // Four characters, one of them beyond ASCII: not too long, and that one counts as 0.
    EXPECT_EQ(HexToLong(hexInput(QStringLiteral("1\u00e92F"))), 0x102F);
    EXPECT_EQ(HexToLong(QStringLiteral("1\u00e92F").toStdString()), 0) << "as UTF-8 it would be five bytes";
    EXPECT_EQ(HexToLong(hexInput(QStringLiteral("12345"))), 0);
    EXPECT_EQ(HexToInt(hexInput(QStringLiteral("ffff"))), -1);
}
