#include "evaluation/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "numbers/conversions.h"

namespace clinora {

namespace {

namespace fs = std::filesystem;

// The installation's bin folder, given by the build.
#ifdef CLINORA_INSTALL_BINDIR
constexpr const char* kInstalledBinFolder = CLINORA_INSTALL_BINDIR;
#else
constexpr const char* kInstalledBinFolder = "";
#endif

std::string canonicalFolder(const std::string& path)
{
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? fs::path(path).lexically_normal().string() : canonical.string();
}

std::string runningProgramFolder()
{
    std::error_code ec;
    const fs::path exe = fs::canonical("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

} // namespace

bool isInstalledFolder(const std::string& programFolder, const std::string& installedBinFolder)
{
    if (programFolder.empty() || installedBinFolder.empty())
        return false;
    return canonicalFolder(programFolder) == canonicalFolder(installedBinFolder);
}

bool runsInstalled()
{
    return isInstalledFolder(runningProgramFolder(), kInstalledBinFolder);
}

std::string userConfigFolder(const char* xdgConfigHome, const char* home)
{
    if (xdgConfigHome && fs::path(xdgConfigHome).is_absolute())
        return (fs::path(xdgConfigHome) / "clinora").string();
    if (home && fs::path(home).is_absolute())
        return (fs::path(home) / ".config" / "clinora").string();
    return {};
}

std::string configFilePath(const ConfigPlace& place)
{
    if (!isInstalledFolder(place.programFolder, place.installedBinFolder) || place.currentFolderHasConfig)
        return kConfigFileName;
    const std::string folder = userConfigFolder(place.xdgConfigHome, place.home);
    return folder.empty() ? std::string(kConfigFileName) : (fs::path(folder) / kConfigFileName).string();
}

std::string configFilePath()
{
    std::error_code ec;
    ConfigPlace place;
    place.programFolder = runningProgramFolder();
    place.installedBinFolder = kInstalledBinFolder;
    place.currentFolderHasConfig = fs::exists(kConfigFileName, ec);
    place.xdgConfigHome = std::getenv("XDG_CONFIG_HOME");
    place.home = std::getenv("HOME");
    return configFilePath(place);
}

namespace {

std::optional<std::int16_t> parseValue(const std::string& text)
{
    if (!isNumber(text))
        return std::nullopt;
    const double v = roundHalfEven(leadingNumber(text));
    if (v < -32768.0 || v > 32767.0)
        return std::nullopt;
    return static_cast<std::int16_t>(v);
}

// A number as the configuration file holds it: a blank (or the minus sign) before, a blank after.
std::string configNumber(std::int16_t v)
{
    return (v >= 0 ? " " : "") + std::to_string(v) + " ";
}

} // namespace

void ReadConfig(const std::string& path, Settings& settings)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The key ends one character before "=" (the blank), the value starts one after it.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq < 1)
            continue;
        const std::string key = line.substr(0, eq - 1);
        const std::optional<std::int16_t> value =
            parseValue(eq + 2 <= line.size() ? line.substr(eq + 2) : std::string());
        if (!value)
            continue;
        if (key == "Interface")
            settings.Interface = *value;
        else if (key == "Port Address")
            settings.PortAddress = *value;
        else if (key == "Factory")
            settings.Factory = *value;
    }
}

Settings startSettings(const std::string& path, bool simulated)
{
    Settings settings;
    std::error_code ec;
    if (simulated && !std::filesystem::exists(path, ec)) {
        settings.Interface = Settings::kParallelPort;
        settings.PortAddress = 0x378;
    }
    ReadConfig(path, settings);
    return settings;
}

bool SaveConfig(const Settings& settings, const std::string& path, std::string* problem)
{
    std::error_code ec;
    const auto failed = [&](int error) {
        if (problem)
            *problem = std::strerror(error);
        return false;
    };
    // The per-user folder is made by the first save; a missing folder anywhere else is a failure.
    const fs::path folder = fs::path(path).parent_path();
    const std::string userFolder =
        userConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!folder.empty() && !userFolder.empty() && folder.lexically_normal() == fs::path(userFolder).lexically_normal() &&
        !fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            return failed(ec.value());
    }
    // A link is followed: the file it names is the one replaced, and the link stays.
    fs::path target = path;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        target = fs::weakly_canonical(path, ec);
        if (ec)
            return failed(ec.value());
    }
    // A read-only configuration stays as it is, even for an administrator: the user's way to keep
    // a configuration fixed, so nothing is said about it.
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_directory(status) &&
        ((status.permissions() & fs::perms::owner_write) == fs::perms::none || ::access(target.c_str(), W_OK) != 0))
        return false;

    std::ostringstream lines;
    lines << "Interface = " << configNumber(settings.Interface) << "\r\n"
          << "Port Address = " << configNumber(settings.PortAddress) << "\r\n"
          << "Factory = " << configNumber(settings.Factory) << "\r\n";
    const std::string text = lines.str();

    // The new file is on the disk before it replaces the old one, so a crash right after the save
    // cannot leave an empty configuration.
    const std::string temp = target.string() + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return failed(errno);
    // A write can move part of the text and only fail on the rest: that failure gives the reason.
    std::size_t done = 0;
    errno = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const bool written = done == text.size() && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        std::remove(temp.c_str());
        return failed(writeError ? writeError : EIO);
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        std::remove(temp.c_str());
        return failed(renameError);
    }
    return true;
}

std::string configNotSavedMessage(const std::string& path, const std::string& problem)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return "The settings could not be saved to " + (ec ? path : full.string()) + ": " + problem + ".";
}

} // namespace clinora
