// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace clinora {

namespace {

// The options QApplication takes itself, with or without a value; one dash or two, and a value
// also after "=".
constexpr std::array<std::string_view, 25> kQtOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "style", "stylesheet", "session",
    "display", "geometry", "qwindowgeometry", "qwindowtitle", "qwindowicon", "fn", "font",
    "bg", "background", "fg", "foreground", "btn", "button", "name", "title", "visual", "ncols", "cmap",
};
constexpr std::array<std::string_view, 7> kQtFlags = {
    "reverse", "widgetcount", "nograb", "dograb", "sync", "testability", "qmljsdebugger",
};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The number of simulated cards, "1" to "4"; an empty problem when it is one.
std::string takeSimCards(EvalCommandLine& line, const std::string& source, const std::string& value)
{
    if (value.size() != 1 || value[0] < '1' || value[0] > '4')
        return source + ": " + value + " is not a whole number from 1 to 4";
    line.simCards = value[0] - '0';
    return {};
}

} // namespace

EvalCommandLine parseEvalCommandLine(const std::vector<std::string>& arguments, const char* simCardsVariable)
{
    EvalCommandLine line;
    const auto refuse = [&](std::string problem) {
        line.action = EvalCommandLine::Action::Usage;
        line.problem = std::move(problem);
        return line;
    };
    if (simCardsVariable && *simCardsVariable)
        if (std::string problem = takeSimCards(line, "CLINORA_SIM_CARDS", simCardsVariable); !problem.empty())
            return refuse(problem);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--help" || arg == "-h") {
            line.action = EvalCommandLine::Action::Help;
            return line;
        }
        if (arg == "--version") {
            line.action = EvalCommandLine::Action::Version;
            return line;
        }
        if (arg == "--simulate") {
            line.simulate = true;
        } else if (arg == "--startup-check") {
            line.startupCheck = true;
        } else if (arg == "--sim-cards" || arg.rfind("--sim-cards=", 0) == 0) {
            if (arg == "--sim-cards" && i + 1 >= arguments.size())
                return refuse("the option --sim-cards needs a value");
            const std::string value = arg == "--sim-cards" ? arguments[++i] : arg.substr(12);
            if (std::string problem = takeSimCards(line, "--sim-cards", value); !problem.empty())
                return refuse(problem);
        } else if (arg == "--verbose" || arg == "--direct-io") {
        } else if (arg == "--keycode") {
            // Its value is read with the key's own rules; one left out is reported there.
            if (i + 1 < arguments.size())
                ++i;
        } else if (arg.rfind("--keycode=", 0) == 0) {
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::string_view name(arg);
            name.remove_prefix(name.rfind("--", 0) == 0 ? 2 : 1);
            const std::size_t eq = name.find('=');
            const std::string_view bare = name.substr(0, eq);
            if (among(kQtFlags, bare) || (among(kQtOptionsWithValue, bare) && eq != std::string_view::npos)) {
            } else if (among(kQtOptionsWithValue, bare)) {
                if (i + 1 >= arguments.size())
                    return refuse("the option " + arg + " needs a value");
                ++i;
            } else {
                return refuse("unknown option " + arg);
            }
        } else {
            return refuse("unexpected argument \"" + arg + "\"");
        }
    }
    return line;
}

std::string evalUsageLine()
{
    return "Usage: clinora-eval [--simulate] [--sim-cards N] [--keycode VALUE] [--direct-io] [--verbose] [--startup-check] "
           "[Qt options]";
}

std::string evalHelpText()
{
    return evalUsageLine() +
           "\n\n"
           "The Clinora evaluation program: the chip's outputs, status, read loop, datalogs and settings.\n\n"
           "Options:\n"
           "  --simulate         Run on the built-in simulated Clinora (parallel port and adapter card Ezusb-0)\n"
           "  --sim-cards N      Simulated adapter cards Ezusb-0 to Ezusb-(N-1), a chip each, 1 to 4\n"
           "                     (also CLINORA_SIM_CARDS; the parallel port carries card 0's chip)\n"
           "  --keycode VALUE    Key for the chip's KeyCode register, decimal or hexadecimal with 0x\n"
           "                     (also CLINORA_KEYCODE)\n"
           "  --direct-io        Allow direct port instructions when ppdev cannot reach the port (root only;\n"
           "                     also CLINORA_DIRECT_IO=1)\n"
           "  --verbose          Trace every USB request and port-access step on standard error\n"
           "                     (also CLINORA_VERBOSE=1)\n"
           "  --startup-check    Report the start-up's steps and times and end once the main window shows\n"
           "  --help             This text\n"
           "  --version          The program's version\n\n"
           "Qt's own options (-platform NAME, -style NAME, -display NAME, -reverse, ...) go on to Qt.\n"
           "Exit status: 0 after a normal end, 2 for a usage error.\n";
}

} // namespace clinora
