// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clinora {

// The key the About window writes to the chip's KeyCode register before it reads the product
// identification, and clears again afterwards. It is a setting, not part of the code:
//
//   environment   CLINORA_KEYCODE=VALUE
//   command line  --keycode=VALUE   (wins over the environment)
//
// VALUE is a number from 0 to 65535, decimal or hexadecimal with a 0x prefix. Without either,
// kDefault is used; the simulated chip accepts it.
struct KeyCodeSetting {
    static constexpr std::uint16_t kDefault = 0xC1A5;
    static constexpr const char* kEnvironmentVariable = "CLINORA_KEYCODE";
    static constexpr const char* kOption = "--keycode";

    std::uint16_t key = kDefault;
};

// The 16-bit key written as `text` (blanks around it allowed), or nothing when the text is not a
// decimal or 0x-prefixed hexadecimal number from 0 to 65535.
std::optional<std::uint16_t> parseKeyCode(std::string_view text);

// Sets the key from the environment's value (null when the variable is unset) and then from the
// command-line arguments. A value that does not parse leaves the key as it was and adds a line
// to `problems`, which names the source but not the value given.
void applyKeyCodeSetting(KeyCodeSetting& setting, const char* environmentValue,
                         const std::vector<std::string>& arguments, std::vector<std::string>& problems);

} // namespace clinora
