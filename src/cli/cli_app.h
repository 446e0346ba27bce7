// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "cli/analyze_command.h"
#include "session/failure.h"

namespace clinora {

// What the command line asks for.
struct CliOptions {
    bool simulate = false;
    std::uint32_t simSeed = 1;
    std::string simTilt;
    std::string interface;
    std::string port;
    std::vector<int> cards; // --card, several times for log only
    int simCards = 1; // --sim-cards / CLINORA_SIM_CARDS
    std::string config;
    std::string keycode;
    bool verbose = false;
    bool directIo = false;
    std::string traceVcd; // the SPI lines recorded into this file (and its .txt notes)
    int traceLimitMiB = 64;

    // read
    bool json = false;
    // log
    std::int64_t count = 0;
    double seconds = 0;
    double delayMs = 10.0;
    std::string out;
    bool timestamps = false;
    bool force = false;
    // reg
    std::string registerName;
    std::string value;
    // setup
    std::string setupFile;
    bool dryRun = false;
    // analyze
    AnalyzeOptions analyze;
};

enum class CliSubcommand { None, Read, Log, RegList, RegRead, RegWrite, SetupSave, SetupLoad, Probe, Analyze };

struct CliCommand {
    CliOptions options;
    CliSubcommand subcommand = CliSubcommand::None;
    bool configGiven = false; // --config: the file must be readable
    bool countGiven = false; // log --count
    bool secondsGiven = false; // log --seconds
};

// Parses the command line into `command` without touching the chip or any file: kParsed, or the
// exit status when there is nothing to run (0 after --help or --version, 2 for a usage error,
// with the message printed).
inline constexpr int kParsed = -1;
int parseCli(int argc, char** argv, CliCommand& command, std::ostream& out = std::cout, std::ostream& err = std::cerr);

// The whole program: parses the command line, builds the context and runs the subcommand.
int runCli(int argc, char** argv);

} // namespace clinora
