#pragma once

#include <string>

#include "transport/settings.h"

namespace clinora {

inline constexpr const char* kConfigFileName = "Clinora.cfg";

// Reads "key = value" lines into `settings`. A missing file leaves every setting as it is;
// a line without "=", with "=" first, with an unknown key or a value that is not a 16-bit
// integer is skipped.
void ReadConfig(const std::string& path, Settings& settings);

// Writes the three lines of Clinora.cfg. The file is written beside the old one and then put in
// its place, so a failure never leaves a truncated configuration; a read-only file is left alone
// and a link keeps pointing at the file it names. Returns false when nothing was saved.
bool SaveConfig(const Settings& settings, const std::string& path = kConfigFileName);

} // namespace clinora
