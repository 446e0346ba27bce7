// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "windows_build/process_runner.h"
#include "windows_build/registry.h"
#include "platform/user_interface.h"

namespace clinora {

// The Windows port I/O driver (giveio): makes sure it is installed and starts with the system.
// The driver file Giveio.sys and its installer instdrv2 live in the program's folder; the
// installer runs from a batch file written there. Linux needs none of this: port access is the
// PortIo enabling step.
class PortDriverInstaller {
public:
    static constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\giveio";
    static constexpr const char* kStartValue = "Start";
    static constexpr const char* kFailureText = "The required I/O drivers could not be installed.";

    // `programFolder` without a trailing backslash.
    PortDriverInstaller(Registry& registry, ProcessRunner& runner, UserInterface& ui, std::string programFolder)
        : registry_(registry), runner_(runner), ui_(ui), folder_(std::move(programFolder))
    {}

    void InstallGiveIO();

    // Path and text of the batch file: remove any earlier installation, then install the driver.
    std::string batchPath() const { return folder_ + "\\temp.bat"; }
    std::string batchText() const;

private:
    bool writeBatchFile() const;

    Registry& registry_;
    ProcessRunner& runner_;
    UserInterface& ui_;
    std::string folder_;
};

} // namespace clinora
