// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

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
    std::string programFolder; // the folder of the running program, canonical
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

// What reading a Clinora.cfg found.
struct ConfigReadResult {
    enum class State {
        Missing, // no file of that name: every setting stays as it is
        Read, // read; `skippedLines` may name lines it could not use
        KeptEmpty, // a link to /dev/null: the user keeps no settings; read as empty, never written
        NotRead, // there, but not read: `reason` says why
    };
    State state = State::Missing;
    std::string reason; // why it was not read ("not a regular file", "larger than 4 KiB", the system's)
    std::vector<int> skippedLines; // lines (from 1) that were skipped; blank lines are not among them
    bool empty = true; // no line gave a setting
    std::vector<std::string> lineNotes; // lines read but of no use ("line 1: Interface 7 names no interface ...")

    // What to tell the user, one line each, with the file's full path: "Clinora.cfg (<path>): <reason>; ignored",
    // "Clinora.cfg (<path>): line N skipped", "... holds no settings"; none when all was well.
    std::vector<std::string> notes(const std::string& path) const;
};

// Reads "key = value" lines into `settings`. A missing file leaves every setting as it is;
// a line without "=", with "=" first, with an unknown key or a value that is not a 16-bit
// integer is skipped. Only a regular file of at most 4 KiB is read (or a link to /dev/null, read
// as empty): a FIFO, a device, a folder or a larger file is not, and leaves every setting as it is.
ConfigReadResult ReadConfig(const std::string& path, Settings& settings);

// The settings a run starts with: those of `path`. On the simulated chip a first start (no file
// yet) begins on the simulated parallel port at 378h, so that "Read" gives readings at once; with
// real hardware a missing file leaves every setting at its default. `read`, when given, receives
// what the reading found.
Settings startSettings(const std::string& path, bool simulated, ConfigReadResult* read = nullptr);

// Writes the three lines of Clinora.cfg. The file is written beside the old one under a new unique
// name, with the old one's permissions, flushed to the disk and then put in its place, so a failure
// never leaves a truncated or empty configuration; a read-only file and a link to /dev/null are
// left alone without a word, anything else that is not a regular file is left alone with the
// problem "not a regular file", and a link keeps pointing at the file it names. The per-user folder
// (userConfigFolder) is made when missing; any other missing folder is a failure. Returns false when
// nothing was saved; then `problem` (when given) receives the reason, except for a read-only file,
// which is the user's way to keep a configuration and no failure.
bool SaveConfig(const Settings& settings, const std::string& path = kConfigFileName, std::string* problem = nullptr);

// The message for a configuration that could not be saved.
std::string configNotSavedMessage(const std::string& path, const std::string& problem);

} // namespace clinora
