// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace clinora {

// How a front end's command ends: the exit statuses of clinora-cli, which the other front ends
// map onto their own kinds of failure.
enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 2, // a usage error: also an unknown or read-only register, a value that does not fit
    kExitInterface = 3, // no usable interface, or a transfer that failed
    kExitFile = 4, // a file that cannot be read or written
    kExitSetupInvalid = 5, // a setup file that failed validation; nothing was written
    kExitSetupMismatch = 6, // a setup load in which a register did not take its value
    kExitAnalysis = 7, // analyze: not a datalog, too few samples for any tau, or no known interval
};

namespace session {

// A failure that ends a front end's command with its exit status and message.
struct Failure {
    int status;
    std::string message;
};

} // namespace session
} // namespace clinora
