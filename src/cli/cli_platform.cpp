// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_platform.h"

#include <ostream>

namespace clinora {

UserInterface::Answer StreamUserInterface::message(const std::string& text, const std::string& title, Buttons buttons)
{
    // A message box's title is the program's own unless it says more ("Error").
    if (title != kProgramTitle)
        out_ << title << ": ";
    out_ << text << '\n' << std::flush;
    return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
}

} // namespace clinora
