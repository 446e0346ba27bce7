// SPDX-License-Identifier: GPL-3.0-or-later
// clinora-eval's command line: read before Qt, so --help and --version need no display and an
// unknown option is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"

using namespace clinora;

TEST(EvalCommandLineTest, KnownOptionsAndQtsOwnRunUnknownOnesAreRefused)
{
    using A = EvalCommandLine::Action;
    struct Case {
        std::vector<std::string> arguments;
        A action;
        const char* problem;
    };
    const Case cases[] = {
        {{}, A::Run, ""},
        {{"--simulate", "--verbose", "--direct-io", "--startup-check"}, A::Run, ""},
        {{"--keycode", "0x1234", "--simulate"}, A::Run, ""},
        {{"--keycode=12"}, A::Run, ""},
        {{"--keycode"}, A::Run, ""}, // the key's own reading says it needs a value
        {{"-platform", "offscreen", "-style", "fusion", "-reverse"}, A::Run, ""},
        {{"--platform", "offscreen", "-style=fusion", "-display", ":1", "-qwindowgeometry", "10x10"}, A::Run, ""},
        {{"--help"}, A::Help, ""},
        {{"-h"}, A::Help, ""},
        {{"--simulate", "--version"}, A::Version, ""},
        {{"--simulat"}, A::Usage, "unknown option --simulat"},
        {{"--simulate", "-x"}, A::Usage, "unknown option -x"},
        {{"-platform"}, A::Usage, "the option -platform needs a value"},
        {{"simulate"}, A::Usage, "unexpected argument \"simulate\""},
    };
    for (const Case& c : cases) {
        const EvalCommandLine line = parseEvalCommandLine(c.arguments);
        std::string joined;
        for (const std::string& a : c.arguments)
            joined += a + " ";
        EXPECT_EQ(line.action, c.action) << joined;
        EXPECT_EQ(line.problem, c.problem) << joined;
    }
    EXPECT_TRUE(parseEvalCommandLine({"--simulate"}).simulate);
    EXPECT_TRUE(parseEvalCommandLine({"--startup-check"}).startupCheck);
}

// The trace's file and size limit: an option wins over its variable, and a limit outside 1..4096
// MiB is refused whether an option or a variable gives it.
TEST(EvalCommandLineTest, TheWireTraceFromOptionsOrVariables)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* pathVariable;
        const char* limitVariable;
        const char* path;
        int limit;
        const char* problem;
    };
    const char* const badLimit = "is no trace size limit: give a whole number of MiB from 1 to 4096";
    const Case cases[] = {
        {{}, nullptr, nullptr, "", 64, ""},
        {{"--trace-vcd", "a.vcd"}, nullptr, nullptr, "a.vcd", 64, ""},
        {{"--trace-vcd=b.vcd", "--trace-limit=4096"}, nullptr, nullptr, "b.vcd", 4096, ""},
        {{"--trace-limit", "1"}, "env.vcd", "300", "env.vcd", 1, ""},
        {{"--trace-vcd", "a.vcd"}, "env.vcd", "300", "a.vcd", 300, ""},
        {{}, "env.vcd", "", "env.vcd", 64, ""},
        {{"--trace-limit", "0"}, nullptr, nullptr, "", 64, "--trace-limit \"0\" "},
        {{"--trace-limit=4097"}, nullptr, nullptr, "", 64, "--trace-limit \"4097\" "},
        {{"--trace-limit", "1.5"}, nullptr, nullptr, "", 64, "--trace-limit \"1.5\" "},
        {{}, "env.vcd", "lots", "", 64, "CLINORA_TRACE_LIMIT \"lots\" "},
        {{"--trace-vcd"}, nullptr, nullptr, "", 64, "the option --trace-vcd needs a value"},
    };
    for (const Case& c : cases) {
        const EvalCommandLine line =
            parseEvalCommandLine(c.arguments, EvalEnvironment{nullptr, c.pathVariable, c.limitVariable});
        const std::string where = c.arguments.empty() ? "variables" : c.arguments[0];
        if (*c.problem == '\0') {
            EXPECT_EQ(line.action, EvalCommandLine::Action::Run) << where << ": " << line.problem;
            EXPECT_EQ(line.wireTrace.path, c.path) << where;
            EXPECT_EQ(line.wireTrace.limitMiB, c.limit) << where;
        } else {
            EXPECT_EQ(line.action, EvalCommandLine::Action::Usage) << where;
            EXPECT_EQ(line.problem.rfind(c.problem, 0), 0u) << line.problem;
            if (std::string(c.problem).find("needs") == std::string::npos) {
                EXPECT_NE(line.problem.find(badLimit), std::string::npos) << line.problem;
            }
        }
    }
}

TEST(EvalCommandLineTest, SimulatedCardsFromOneToFourByOptionOrEnvironment)
{
    const struct {
        std::vector<std::string> arguments;
        const char* variable;
        int cards;
        const char* problem;
    } cases[] = {
        {{"--simulate"}, nullptr, 1, ""},
        {{"--simulate", "--sim-cards", "3"}, nullptr, 3, ""},
        {{"--sim-cards=4"}, "2", 4, ""},
        {{"--simulate"}, "2", 2, ""},
        {{"--sim-cards", "5"}, nullptr, 1, "--sim-cards: 5 is not a whole number from 1 to 4"},
        {{"--sim-cards=0"}, nullptr, 1, "--sim-cards: 0 is not a whole number from 1 to 4"},
        {{"--sim-cards"}, nullptr, 1, "the option --sim-cards needs a value"},
        {{"--simulate"}, "x", 1, "CLINORA_SIM_CARDS: x is not a whole number from 1 to 4"},
    };
    for (const auto& c : cases) {
        const EvalCommandLine line = parseEvalCommandLine(c.arguments, EvalEnvironment{c.variable});
        EXPECT_EQ(line.problem, c.problem) << c.arguments.back();
        EXPECT_EQ(line.action, *c.problem ? EvalCommandLine::Action::Usage : EvalCommandLine::Action::Run);
        if (!*c.problem) {
            EXPECT_EQ(line.simCards, c.cards) << c.arguments.back();
        }
    }
}

TEST(EvalCommandLineTest, HelpNamesEveryOption)
{
    const std::string help = evalHelpText();
    for (const char* option : {"--simulate", "--sim-cards", "--keycode", "--direct-io", "--verbose", "--startup-check",
                               "--help", "--version", "-platform", "--trace-vcd", "--trace-limit", "CLINORA_TRACE_VCD",
                               "CLINORA_TRACE_LIMIT", "CLINORA_SIM_CARDS"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

namespace {

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program with no display of any kind: no X, no Wayland, no platform chosen.
Ran runWithoutDisplay(const std::string& arguments)
{
    const std::string out = ::testing::TempDir() + "clinora_eval_out";
    const std::string err = ::testing::TempDir() + "clinora_eval_err";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(CLINORA_EVAL) +
                                " " + arguments + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    Ran ran{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readAll(out), readAll(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return ran;
}

} // namespace

TEST(EvalCommandLineTest, HelpVersionAndRefusalsNeedNoDisplay)
{
    const Ran help = runWithoutDisplay("--help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out, evalHelpText());

    const Ran version = runWithoutDisplay("--version");
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string("clinora-eval ") + CLINORA_VERSION + "\n");

    const Ran misspelt = runWithoutDisplay("--simulat");
    EXPECT_EQ(misspelt.status, 2);
    EXPECT_EQ(misspelt.err, "clinora-eval: unknown option --simulat\n" + evalUsageLine() + "\n");
    EXPECT_EQ(misspelt.out, "");
}
