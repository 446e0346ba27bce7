// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/register_listing.h"

#include <cstdio>

#include "numbers/conversions.h"
#include "registers/reg_table.h"
#include "registers/register_access.h"

namespace clinora {

namespace {

constexpr const char* kNameDots = "......................."; // 23 dots
constexpr std::size_t kNameField = 12;

// "0.######": at least one digit before the separator, at most six after it, no trailing zeros;
// a whole value keeps the separator.
std::string listingValue(double value, char sep)
{
    std::string s = formatFixed(value, 6, sep);
    s.erase(s.find_last_not_of('0') + 1);
    return s;
}

} // namespace

std::string upperHexText(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

std::string registerListingLine(const std::string& label, int baseAddr, std::int32_t regData, double regValue,
                                char decimalSeparator)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<std::uint32_t>(regData) & 0xFFFFu);
    return (label + kNameDots).substr(0, kNameField) + '\t' + upperHexText(static_cast<std::uint32_t>(baseAddr)) +
           '\t' + hex + '\t' + listingValue(regValue, decimalSeparator);
}

std::string readRegisterListing(RegisterAccess& regs, const RegTable& table, char decimalSeparator)
{
    const std::string crlf = "\r\n";
    const std::string dashes9 = "---------";
    std::string text = "Name\t\tAddr\tHex\tValue" + crlf;
    text += std::string(20, '-') + '\t' + dashes9 + '\t' + dashes9 + '\t' + dashes9 + crlf;
    for (int row = 0; row < kListedRegisterRows; ++row) {
        const RegRow& r = table[row];
        regs.ReadReg(row);
        text += registerListingLine(r.Label, r.BaseAddr, regs.RegData, regs.RegValue, decimalSeparator) + crlf;
    }
    return text;
}

} // namespace clinora
