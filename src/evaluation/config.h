#pragma once

#include <string>

#include "transport/settings.h"

namespace clinora {

inline constexpr const char* kConfigFileName = "Clinora.cfg";

// The Clinora.cfg this run reads and saves: the one in the current folder.
std::string configFilePath();

// Reads "key = value" lines into `settings`. A missing file leaves every setting as it is;
// a line without "=", with "=" first, with an unknown key or a value that is not a 16-bit
// integer is skipped.
void ReadConfig(const std::string& path, Settings& settings);

// The settings a run starts with: those of `path`. On the simulated chip a first start (no file
// yet) begins on the simulated parallel port at 378h, so that "Read" gives readings at once; with
// real hardware a missing file leaves every setting at its default.
Settings startSettings(const std::string& path, bool simulated);

// Writes the three lines of Clinora.cfg. The file is written beside the old one, flushed to the
// disk and then put in its place, so a failure never leaves a truncated or empty configuration; a
// read-only file is left alone and a link keeps pointing at the file it names. Returns false when
// nothing was saved; then `problem` (when given) receives the reason, except for a read-only file,
// which is the user's way to keep a configuration and no failure.
bool SaveConfig(const Settings& settings, const std::string& path = kConfigFileName, std::string* problem = nullptr);

// The message for a configuration that could not be saved.
std::string configNotSavedMessage(const std::string& path, const std::string& problem);

} // namespace clinora
