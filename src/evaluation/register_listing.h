// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace clinora {

class RegTable;
class RegisterAccess;

// The listing of the user registers, rows 0 to 38 (ENDURANCE to KeyCode): a title line, a line of
// dashes, then one line per row; every line ends with CR LF.
inline constexpr int kListedRegisterRows = 39;

// One line of the listing (without its line end): the name field (the label padded with dots or
// cut to 12 characters), the address, the last four hexadecimal digits of the content and the
// engineering value ("0.######").
std::string registerListingLine(const std::string& label, int baseAddr, std::int32_t regData, double regValue,
                                char decimalSeparator);

// Reads rows 0 to 38 in order and returns the whole listing. Command is not readable: its line
// repeats what the row before it read.
std::string readRegisterListing(RegisterAccess& regs, const RegTable& table, char decimalSeparator);

// Upper-case hexadecimal without leading zeros ("1A3").
std::string upperHexText(std::uint32_t value);

} // namespace clinora
