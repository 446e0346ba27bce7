#include "registers/conversions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace clinora {

namespace {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Length of the leading number of `text` from `pos`: sign, digits, separator and digits, exponent.
// Returns the end position, or `pos` when no digit was found.
std::size_t scanNumber(std::string_view text, std::size_t pos, char sep)
{
    std::size_t i = pos;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == sep) {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return pos;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        std::size_t expDigits = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            ++j;
            ++expDigits;
        }
        if (expDigits > 0)
            i = j;
    }
    return i;
}

std::string withSeparator(std::string s, char sep)
{
    for (char& c : s)
        if (c == '.')
            c = sep;
    return s;
}

} // namespace

std::int32_t HexToLong(std::string_view text)
{
    if (text.empty() || text.size() > 4)
        return 0;
    std::int32_t sum = 0;
    std::int32_t weight = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        sum += hexDigitValue(*it) * weight;
        weight *= 16;
    }
    return sum;
}

std::int16_t HexToInt(std::string_view text)
{
    const std::int32_t sum = HexToLong(text);
    return static_cast<std::int16_t>(sum >= 32768 ? sum - 65536 : sum);
}

float SmplPrdToMsec(int value)
{
    const float timeBase = value >= 128 ? 3.784f : 0.12207f;
    return timeBase * static_cast<float>((value & 127) + 1);
}

double roundHalfEven(double x)
{
    if (!std::isfinite(x))
        return x;
    const double down = std::floor(x);
    const double diff = x - down;
    if (diff < 0.5)
        return down;
    if (diff > 0.5)
        return down + 1.0;
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

std::int16_t toInt16HalfEven(double x)
{
    if (std::isnan(x))
        return 0;
    const double r = roundHalfEven(x);
    if (r <= std::numeric_limits<std::int16_t>::min())
        return std::numeric_limits<std::int16_t>::min();
    if (r >= std::numeric_limits<std::int16_t>::max())
        return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(r);
}

std::int32_t toInt32HalfEven(double x)
{
    if (std::isnan(x))
        return 0;
    const double r = roundHalfEven(x);
    if (r <= std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (r >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

bool isNumber(std::string_view text, char decimalSeparator)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    const std::size_t end = scanNumber(text, i, decimalSeparator);
    if (end == i)
        return false;
    std::size_t j = end;
    while (j < text.size() && isBlank(text[j]))
        ++j;
    return j == text.size();
}

double leadingNumber(std::string_view text, char decimalSeparator)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    const std::size_t end = scanNumber(text, i, decimalSeparator);
    if (end == i)
        return 0.0;
    std::string digits(text.substr(i, end - i));
    for (char& c : digits)
        if (c == decimalSeparator)
            c = '.';
    const char* first = digits.c_str();
    if (*first == '+')
        ++first;
    double value = 0.0;
    std::from_chars(first, digits.c_str() + digits.size(), value);
    return value;
}

std::string formatFixed(double value, int decimals, char decimalSeparator)
{
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string s(buf, res.ptr);
    // "-0.000" reads as a sign error on screen: a value that rounds to zero shows as zero.
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return withSeparator(s, decimalSeparator);
}

std::string formatGeneral(double value, char decimalSeparator)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return withSeparator(std::string(buf, res.ptr), decimalSeparator);
}

} // namespace clinora
