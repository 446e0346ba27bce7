// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/key_code.h"

using namespace clinora;

TEST(KeyCodeSettingTest, ParsesDecimalAndPrefixedHexadecimal)
{
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"49573", 49573}, {"0xC1A5", 0xC1A5},  {" 0x00ff ", 0x00FF}, {"0", 0}, {"65535", 65535}, {"65536", {}},
        {"-1", {}},       {"+5", {}},          {"0x", {}},           {"", {}}, {"12ab", {}},     {"0x1FFFF", {}},
        {"0x-1", {}},     {"99999999999", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseKeyCode(text), expected) << '"' << text << '"';
}

TEST(KeyCodeSettingTest, CommandLineWinsOverTheEnvironmentAndBadValuesAreReported)
{
    struct Case {
        const char* environment;
        std::vector<std::string> arguments;
        std::uint16_t key;
        std::size_t problems;
    };
    const Case cases[] = {
        {nullptr, {"--simulate"}, KeyCodeSetting::kDefault, 0}, {"0x10", {"--simulate"}, 0x10, 0},
        {"0x10", {"--keycode=0x20", "--simulate"}, 0x20, 0},    {nullptr, {"--keycode", "300"}, 300, 0},
        {"secret!", {}, KeyCodeSetting::kDefault, 1},           {"7", {"--keycode=70000"}, 7, 1},
        {nullptr, {"--keycode"}, KeyCodeSetting::kDefault, 1},
    };
    for (const Case& c : cases) {
        KeyCodeSetting setting;
        std::vector<std::string> problems;
        applyKeyCodeSetting(setting, c.environment, c.arguments, problems);
        EXPECT_EQ(setting.key, c.key) << (c.environment ? c.environment : "(unset)");
        ASSERT_EQ(problems.size(), c.problems);
        for (const std::string& p : problems) {
            EXPECT_EQ(p.find("secret"), std::string::npos) << "a rejected key is not repeated";
            EXPECT_EQ(p.find("70000"), std::string::npos);
        }
    }
}
