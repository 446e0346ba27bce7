// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/recording_user_interface.h"
#include "windows_build/port_driver_install.h"

using namespace clinora;

namespace {

constexpr const char* kKey = "SYSTEM\\CurrentControlSet\\Services\\giveio";

// A registry of text values; the installer run can change it, as the real one would.
struct FakeRegistry final : Registry {
    std::string readValue(const std::string& key, const std::string& value) override
    {
        reads.push_back(key + "|" + value);
        const auto it = values.find(key + "|" + value);
        return it == values.end() ? std::string{} : it->second;
    }
    void writeNumber(const std::string& key, const std::string& value, std::uint32_t number) override
    {
        writes.push_back(key + "|" + value + "=" + std::to_string(number));
        values[key + "|" + value] = std::to_string(number);
    }
    std::map<std::string, std::string> values;
    std::vector<std::string> reads, writes;
};

struct FakeRunner final : ProcessRunner {
    int RunAndWait(const std::string& commandLine) override
    {
        commandLines.push_back(commandLine);
        if (afterRun)
            afterRun();
        return 0;
    }
    std::vector<std::string> commandLines;
    std::function<void()> afterRun;
};

// A program folder with blanks in its path, as under "Program Files".
std::string makeFolder()
{
    const auto parent = std::filesystem::temp_directory_path() / ("clinora install " + std::to_string(::getpid()));
    std::filesystem::create_directories(parent);
    return (parent / "Program Files").string();
}

struct InstallRig {
    ~InstallRig() { std::filesystem::remove_all(std::filesystem::path(folder).parent_path()); }

    void startAfterInstall(const char* start)
    {
        runner.afterRun = [this, start] {
            if (start)
                registry.values[std::string(kKey) + "|Start"] = start;
            else
                registry.values.clear();
        };
    }
    std::string fileText() const
    {
        std::ifstream in(installer.batchPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string folder = makeFolder();
    FakeRegistry registry;
    FakeRunner runner;
    RecordingUserInterface ui;
    PortDriverInstaller installer{registry, runner, ui, folder};
};

} // namespace

TEST(PortDriverInstallTest, AlreadyStartingWithTheSystemDoesNothing)
{
    InstallRig rig;
    rig.registry.values[std::string(kKey) + "|Start"] = "2";
    rig.installer.InstallGiveIO();
    EXPECT_TRUE(rig.runner.commandLines.empty());
    EXPECT_TRUE(rig.registry.writes.empty());
    EXPECT_FALSE(std::filesystem::exists(rig.installer.batchPath()));
    EXPECT_TRUE(rig.ui.messages.empty());
}

TEST(PortDriverInstallTest, MissingDriverIsInstalledAndSetToStartWithTheSystem)
{
    InstallRig rig;
    rig.startAfterInstall("3");
    rig.installer.InstallGiveIO();
    const std::string f = rig.folder;
    EXPECT_EQ(rig.fileText(),
              "\"" + f + "\\instdrv2\" giveio remove\r\n\"" + f + "\\instdrv2\" giveio \"" + f + "\\Giveio.sys\"\r\n");
    ASSERT_EQ(rig.runner.commandLines.size(), 1u);
    EXPECT_EQ(rig.runner.commandLines[0], "\"" + f + "\\temp.bat\"");
    EXPECT_EQ(rig.registry.writes, std::vector<std::string>{std::string(kKey) + "|Start=2"});
    EXPECT_TRUE(rig.ui.messages.empty());
}

TEST(PortDriverInstallTest, InstallerThatLeavesNoDemandStartIsAFailure)
{
    for (const char* after : {"2", "4", static_cast<const char*>(nullptr)}) {
        InstallRig rig;
        rig.startAfterInstall(after);
        rig.installer.InstallGiveIO();
        EXPECT_EQ(rig.runner.commandLines.size(), 1u);
        EXPECT_TRUE(rig.registry.writes.empty());
        ASSERT_EQ(rig.ui.messages.size(), 1u);
        EXPECT_EQ(rig.ui.messages[0].text, "The required I/O drivers could not be installed.");
        EXPECT_EQ(rig.ui.messages[0].title, "Error");
    }
}

TEST(PortDriverInstallTest, PathsWithBlanksStayQuoted)
{
    InstallRig rig;
    ASSERT_NE(rig.folder.find(' '), std::string::npos);
    const std::string text = rig.installer.batchText();
    EXPECT_EQ(text.find("\"" + rig.folder + "\\instdrv2\" giveio remove\r\n"), 0u);
    EXPECT_NE(text.find("\"" + rig.folder + "\\Giveio.sys\"\r\n"), std::string::npos);
}
