// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows_build/port_driver_install.h"

#include <fstream>

namespace clinora {

namespace {

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

} // namespace

std::string PortDriverInstaller::batchText() const
{
    const std::string installer = quoted(folder_ + "\\instdrv2");
    return installer + " giveio remove\r\n" + installer + " giveio " + quoted(folder_ + "\\Giveio.sys") + "\r\n";
}

bool PortDriverInstaller::writeBatchFile() const
{
    std::ofstream out(batchPath(), std::ios::binary | std::ios::trunc);
    out << batchText();
    return static_cast<bool>(out);
}

void PortDriverInstaller::InstallGiveIO()
{
    if (registry_.readValue(kServiceKey, kStartValue) == "2")
        return; // installed, and starts with the system
    writeBatchFile(); // a failure here shows up as the driver still missing below
    runner_.RunAndWait(quoted(batchPath()));
    if (registry_.readValue(kServiceKey, kStartValue) == "3") {
        registry_.writeNumber(kServiceKey, kStartValue, 2); // from now on, start with the system
        return;
    }
    ui_.message(kFailureText, "Error");
}

} // namespace clinora
