// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/key_code.h"

#include <charconv>

namespace clinora {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::uint16_t> parseKeyCode(std::string_view text)
{
    text = trimmed(text);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

void applyKeyCodeSetting(KeyCodeSetting& setting, const char* environmentValue,
                         const std::vector<std::string>& arguments, std::vector<std::string>& problems)
{
    const auto take = [&](std::string_view text, const std::string& source) {
        if (const auto key = parseKeyCode(text))
            setting.key = *key;
        else
            problems.push_back(source + " is not a number from 0 to 65535 (decimal, or hexadecimal with 0x) "
                                        "and is ignored.");
    };
    if (environmentValue != nullptr)
        take(environmentValue, std::string("The environment variable ") + KeyCodeSetting::kEnvironmentVariable);

    const std::string option = KeyCodeSetting::kOption;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg.rfind(option + "=", 0) == 0) {
            take(std::string_view(arg).substr(option.size() + 1), "The option " + option);
        } else if (arg == option) {
            if (i + 1 < arguments.size())
                take(arguments[++i], "The option " + option);
            else
                problems.push_back("The option " + option + " needs a value and is ignored.");
        }
    }
}

} // namespace clinora
