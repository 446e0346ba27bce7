#pragma once

namespace clinora {

// Exit statuses of clinora-cli.
enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 2,          // a usage error: also an unknown or read-only register, a value that does not fit
    kExitInterface = 3,      // no usable interface, or a transfer that failed
    kExitFile = 4,           // a file that cannot be read or written
    kExitSetupInvalid = 5,   // a setup file that failed validation; nothing was written
    kExitSetupMismatch = 6,  // a setup load in which a register did not take its value
};

// The whole program: parses the command line, builds the context and runs the subcommand.
int runCli(int argc, char** argv);

} // namespace clinora
