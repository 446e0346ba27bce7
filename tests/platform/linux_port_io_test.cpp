// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux_port_io.h"

using namespace clinora;

// The ppdev device is found by the base address the kernel lists for each port; no test touches
// a real port.
TEST(LinuxPortIoTest, FindsThePortByItsBaseAddress)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "clinora_parport_test";
    fs::remove_all(root);
    for (auto [name, addr] : {std::pair{"parport0", "632\t1912\n"}, std::pair{"parport1", "888\t1912\n"}}) {
        fs::create_directories(root / name);
        std::ofstream(root / name / "base-addr") << addr;
    }
    EXPECT_EQ(LinuxPortIo::findPpdevDevice(0x378, root.string()), "/dev/parport1");
    EXPECT_EQ(LinuxPortIo::findPpdevDevice(0x278, root.string()), "/dev/parport0");
    EXPECT_EQ(LinuxPortIo::findPpdevDevice(0x3BC, root.string()), "");
    EXPECT_EQ(LinuxPortIo::findPpdevDevice(0x378, (root / "missing").string()), "");
    fs::remove_all(root);
}
