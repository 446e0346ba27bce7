// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/port_io.h"

#include <cerrno>
#include <cstring>

namespace clinora {

std::string portAddressText(std::uint16_t address)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[address & 0xF]);
        address = static_cast<std::uint16_t>(address >> 4);
    } while (address != 0);
    return text + "h";
}

std::string portFailureText(int error)
{
    const std::string fix = (error == EACCES || error == EPERM)
                                ? "Add your user to group lp"
                                : "Check the port card and its driver (parport_pc, ppdev)";
    return std::string(std::strerror(error)) + ". " + fix +
           ", then choose the port again under \"Interface\" > \"Parallel\".";
}

} // namespace clinora
