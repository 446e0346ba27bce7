// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numbers/conversions.h"

using namespace clinora;

TEST(HexTextTest, ParsesFromTheRightAndForgivesOddCharacters)
{
    struct Case {
        const char* text;
        std::int32_t asLong;
        std::int16_t asInt;
    };
    const Case cases[] = {
        {"ffff", 65535, -1},
        {"FFFF", 65535, -1},
        {"8000", 32768, -32768},
        {"7fff", 32767, 32767},
        {"378", 888, 888},
        {"12345", 0, 0},
        {"", 0, 0},
        {"zz", 0, 0},
        {" 1", 1, 1},
        {"1G", 16, 16},
        {"0a00", 0x0A00, 0x0A00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexToLong(c.text), c.asLong);
        EXPECT_EQ(HexToInt(c.text), c.asInt);
    }
}

TEST(RoundingTest, HalvesGoToTheEvenNeighbour)
{
    const std::pair<double, double> cases[] = {
        {0.5, 0},   {1.5, 2},   {2.5, 2},    {150.5, 150}, {151.5, 152}, {-0.5, 0},
        {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3},  {-2.6, -3},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(roundHalfEven(in), out) << in;
    EXPECT_EQ(toInt16HalfEven(1e9), 32767);
    EXPECT_EQ(toInt16HalfEven(-1e9), -32768);
    EXPECT_EQ(toInt16HalfEven(350.0), 350);
}

TEST(NumberTextTest, RecognisesNumbersInEitherDecimalSeparator)
{
    const std::tuple<const char*, char, bool, double> cases[] = {
        {"12", '.', true, 12},
        {" -3.5 ", '.', true, -3.5},
        {"+7", '.', true, 7},
        {"1e3", '.', true, 1000},
        {"2,5", ',', true, 2.5},
        {"2,5", '.', false, 2},
        {"", '.', false, 0},
        {"-", '.', false, 0},
        {"+", '.', false, 0},
        {"abc", '.', false, 0},
        {"12abc", '.', false, 12},
        {".5", '.', true, 0.5},
        {"1e", '.', false, 1},
        // Digits beyond a double: huge is the largest double, tiny is zero; never 0 for huge.
        {"1e400", '.', true, std::numeric_limits<double>::max()},
        {"-1e400", '.', true, -std::numeric_limits<double>::max()},
        {"0,00012e309", ',', true, 1.2e305},
        {"123456e305", '.', true, std::numeric_limits<double>::max()},
        {"1e-400", '.', true, 0},
        {"-1e-400", '.', true, 0},
        {"0.000001e-320", '.', true, 0},
        {"1e99999999999999999999", '.', true, std::numeric_limits<double>::max()},
        {"1e400abc", '.', false, std::numeric_limits<double>::max()},
        // What other readers take for numbers is none here.
        {"inf", '.', false, 0},
        {"-infinity", '.', false, 0},
        {"nan", '.', false, 0},
        {"0x1p3", '.', false, 0},
    };
    for (auto [text, sep, number, leading] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(isNumber(text, sep), number);
        EXPECT_DOUBLE_EQ(leadingNumber(text, sep), leading);
    }
}

TEST(NumberFormatTest, FixedAndGeneralFormsUseTheGivenSeparator)
{
    EXPECT_EQ(formatFixed(25.04, 3), "25.040");
    EXPECT_EQ(formatFixed(25.04, 3, ','), "25,040");
    EXPECT_EQ(formatFixed(-0.0004, 3), "0.000");
    EXPECT_EQ(formatFixed(-0.0006, 3), "-0.001");
    EXPECT_EQ(formatFixed(12, 3), "12.000");
    EXPECT_EQ(formatGeneral(10), "10");
    EXPECT_EQ(formatGeneral(3.29400014877319), "3.29400014877319");
    EXPECT_EQ(formatGeneral(-0.000462, ','), "-0,000462");
    EXPECT_EQ(formatGeneral(0.1 + 0.2), "0.3");
}

TEST(RoundingTest, ThirtyTwoBitConversionSaturates)
{
    EXPECT_EQ(toInt32HalfEven(2.5), 2);
    EXPECT_EQ(toInt32HalfEven(-3.5), -4);
    EXPECT_EQ(toInt32HalfEven(1e12), 2147483647);
    EXPECT_EQ(toInt32HalfEven(-1e12), -2147483648);
    EXPECT_EQ(toInt32HalfEven(std::nan("")), 0);
}
