// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace clinora {

// clinora-eval's command line, read before any window or display is asked for: --help and
// --version answer without a display, and an unknown option is refused instead of ignored (a
// misspelt --simulate would otherwise run on the real hardware).
//
//   --simulate, --verbose, --direct-io, --startup-check, --keycode VALUE (or --keycode=VALUE)
//   --help, --version
//   Qt's own options (-platform NAME, -style NAME, -display NAME, -reverse, ...), passed on to Qt
struct EvalCommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    std::string problem;        // Usage: what was wrong ("unknown option --simulat")
    bool simulate = false;
    bool startupCheck = false;
    int simCards = 1;           // --sim-cards N / CLINORA_SIM_CARDS: simulated cards Ezusb-0 to Ezusb-(N-1)
};

// The arguments after the program's name; `simCardsVariable` is CLINORA_SIM_CARDS (null: unset),
// which --sim-cards overrides.
EvalCommandLine parseEvalCommandLine(const std::vector<std::string>& arguments, const char* simCardsVariable = nullptr);

// --help's text, and the usage line shown with a refusal.
std::string evalHelpText();
std::string evalUsageLine();

} // namespace clinora
