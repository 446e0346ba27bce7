// SPDX-License-Identifier: GPL-3.0-or-later
// clinora-cli's command line as any bytes (arguments split at NUL bytes): parsing never throws,
// touches neither chip nor file, and either ends with --help's 0 or a usage error's 2, or gives a
// subcommand whose options lie within what the options allow.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "cli/cli_app.h"

using namespace clinora;
using clinora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kMaxArguments = 24;
    std::vector<std::string> words{"clinora-cli"};
    std::string word;
    for (std::size_t i = 0; i < size && words.size() < kMaxArguments; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (!word.empty() && words.size() < kMaxArguments)
        words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    std::ostream quiet(nullptr); // help and messages go nowhere
    CliCommand command;
    const int status = parseCli(static_cast<int>(words.size()), argv.data(), command, quiet, quiet);
    check(status == kParsed || status == kExitOk || status == kExitUsage, "parsing ends in 0, 2 or a command");
    if (status != kParsed)
        return 0;
    const CliOptions& o = command.options;
    check(command.subcommand != CliSubcommand::None, "a parsed command line names a subcommand");
    for (int card : o.cards)
        check(card >= 0 && card <= 3, "--card within 0..3");
    check(o.cards.size() <= 1 || command.subcommand == CliSubcommand::Log, "several cards only for log");
    check(o.simCards >= 1 && o.simCards <= 4, "--sim-cards within 1..4");
    // NaN fails every comparison: the range checks hold only when they say it is a number.
    check(std::isfinite(o.delayMs) && o.delayMs >= 0.0 && o.delayMs <= 10000.0, "--delay within 0..10000 ms");
    check(!command.countGiven || o.count > 0, "--count positive");
    check(!command.secondsGiven || (std::isfinite(o.seconds) && o.seconds > 0), "--seconds a positive number");
    check(!(command.countGiven && command.secondsGiven), "--count and --seconds exclude each other");
    check(o.interface.empty() || o.interface == "parallel" || o.interface == "usb" || o.interface == "none",
          "--interface is one of its three");
    return 0;
}
