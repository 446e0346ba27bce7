// SPDX-License-Identifier: GPL-3.0-or-later
// The shared number readers on any text: what a box reads lies within the range it clamps to,
// a number written in the general form reads back as itself, and hexadecimal text stays within
// 16 bits.
//
// Input: byte 0 picks the decimal separator (even: '.', odd: ','), bytes 1..4 the range of the
// box (two 16-bit bounds, little-endian, signed), the rest is the text typed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "numbers/conversions.h"

namespace {

void check(bool ok, const char* what, std::string_view text)
{
    if (!ok) {
        std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const char sep = (data[0] & 1) ? ',' : '.';
    const auto bound = [&](std::size_t at) { return static_cast<std::int16_t>(data[at] | data[at + 1] << 8); };
    const int lo = std::min(bound(1), bound(3));
    const int hi = std::max(bound(1), bound(3));
    const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);

    // The leading number is always a finite value, also for text that is not a number.
    const double v = clinora::leadingNumber(text, sep);
    check(std::isfinite(v), "leading number not finite", text);
    // A number has digits; a text without any reads as 0.
    const bool hasDigit = text.find_first_of("0123456789") != std::string_view::npos;
    if (clinora::isNumber(text, sep))
        check(hasDigit, "a number without digits", text);
    if (!hasDigit)
        check(v == 0.0, "a leading number without digits", text);

    // A box: the number clamped to its range, then rounded halves to even, stays in the range.
    const double clamped = std::clamp(v, static_cast<double>(lo), static_cast<double>(hi));
    const std::int32_t whole = clinora::toInt32HalfEven(clamped);
    check(whole >= lo && whole <= hi, "box value outside its range", text);
    const std::int16_t whole16 = clinora::toInt16HalfEven(v);
    check(whole16 == clinora::toInt32HalfEven(std::clamp(v, -32768.0, 32767.0)), "16-bit rounding saturates", text);
    const double r = clinora::roundHalfEven(v);
    check(std::fabs(r - v) <= 0.5 && r == std::floor(r), "rounding moves more than a half", text);

    // Written in the general form with the same separator, the number is a number and reads back.
    const std::string general = clinora::formatGeneral(v, sep);
    check(clinora::isNumber(general, sep), "general form is not a number", general);
    const double back = clinora::leadingNumber(general, sep);
    check(back == v || std::fabs(back - v) <= std::fabs(v) * 1e-14, "general form reads back differently", general);
    const std::string fixed = clinora::formatFixed(std::clamp(v, -1e9, 1e9), 3, sep);
    check(clinora::isNumber(fixed, sep), "fixed form is not a number", fixed);

    // Hexadecimal boxes: four digits at most, so always within 16 bits.
    const std::int32_t h = clinora::HexToLong(text);
    check(h >= 0 && h <= 0xFFFF, "hexadecimal outside 16 bits", text);
    check(clinora::HexToInt(text) == static_cast<std::int16_t>(h), "16-bit hexadecimal differs", text);
    return 0;
}
