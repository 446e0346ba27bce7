// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "evaluation/setup_file.h"

namespace clinora::session {

// Writes a setup file's text to `path`; an existing file is replaced only when `force`. Fails
// (kExitFile) with the message the programs show.
void writeSetupFile(const std::string& path, const std::string& text, bool force);

// Reads the setup file `path` ("-": standard input) and validates it against `table`; the plan's
// problems say what is wrong with it. Fails when it cannot be read (kExitFile) or is too large to
// be a setup file (kExitSetupInvalid).
SetupPlan readSetupPlan(const std::string& path, const RegTable& table);

} // namespace clinora::session
