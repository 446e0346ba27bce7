#pragma once

#include <string>

#include "transport/settings.h"

namespace clinora {

inline constexpr const char* kConfigFileName = "Clinora.cfg";

// The Clinora.cfg this run reads and saves. Run from anywhere but the installation's bin folder
// (the build folder, for one) it is the one in the current folder. Run from the installed program
// it is the one in the current folder when that exists, else the per-user one
// ($XDG_CONFIG_HOME/clinora/Clinora.cfg, ~/.config/clinora/Clinora.cfg), whose folder is made by
// the first save.
std::string configFilePath();

// What configFilePath() decides by, gathered from the running process.
struct ConfigPlace {
    std::string programFolder;     // the folder of the running program, canonical
    std::string installedBinFolder; // the installation's bin folder, fixed when the program is built
    bool currentFolderHasConfig = false;
    const char* xdgConfigHome = nullptr; // the environment's XDG_CONFIG_HOME and HOME (may be null)
    const char* home = nullptr;
};
std::string configFilePath(const ConfigPlace& place);

// True when `programFolder` is the installation's bin folder (both compared as canonical paths).
bool isInstalledFolder(const std::string& programFolder, const std::string& installedBinFolder);
// True when the running program is the installed one.
bool runsInstalled();

// The per-user configuration folder: $XDG_CONFIG_HOME/clinora, or ~/.config/clinora when
// XDG_CONFIG_HOME is unset, empty or not an absolute path. Empty when neither is known.
std::string userConfigFolder(const char* xdgConfigHome, const char* home);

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
// read-only file is left alone and a link keeps pointing at the file it names. The per-user folder
// (userConfigFolder) is made when missing; any other missing folder is a failure. Returns false when
// nothing was saved; then `problem` (when given) receives the reason, except for a read-only file,
// which is the user's way to keep a configuration and no failure.
bool SaveConfig(const Settings& settings, const std::string& path = kConfigFileName, std::string* problem = nullptr);

// The message for a configuration that could not be saved.
std::string configNotSavedMessage(const std::string& path, const std::string& problem);

} // namespace clinora
