// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace clinora {

// Runs a command line and waits, without a time limit, until it has ended. Implemented on
// Windows only; tests use a recording stand-in.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // The process's exit code (-1 when it could not be started).
    virtual int RunAndWait(const std::string& commandLine) = 0;
};

} // namespace clinora
