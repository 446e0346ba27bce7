// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/port_io.h"

#include <cerrno>
#include <cstring>

namespace clinora {

std::string portFailureText(int error)
{
    const std::string fix = (error == EACCES || error == EPERM)
                                ? "Add your user to group lp"
                                : "Check the port card and its driver (parport_pc, ppdev)";
    return std::string(std::strerror(error)) + ". " + fix +
           ", then choose the port again under \"Interface\" > \"Parallel\".";
}

} // namespace clinora
