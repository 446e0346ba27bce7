#include "app/config.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

#include "registers/conversions.h"

namespace clinora {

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

bool SaveConfig(const Settings& settings, const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A link is followed: the file it names is the one replaced, and the link stays.
    fs::path target = path;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        target = fs::weakly_canonical(path, ec);
        if (ec)
            return false;
    }
    // A read-only configuration stays as it is, even for an administrator.
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) &&
        ((status.permissions() & fs::perms::owner_write) == fs::perms::none || ::access(target.c_str(), W_OK) != 0))
        return false;

    const std::string temp = target.string() + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << "Interface = " << configNumber(settings.Interface) << "\r\n"
            << "Port Address = " << configNumber(settings.PortAddress) << "\r\n"
            << "Factory = " << configNumber(settings.Factory) << "\r\n";
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace clinora
