// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace clinora {

// Values under the Windows registry's local-machine root (the port driver's service key).
// Implemented on Windows only; tests use a recording stand-in.
class Registry {
public:
    virtual ~Registry() = default;
    // The value as text (numbers in decimal, strings without their terminating zero); empty on
    // any failure, a missing key or value included.
    virtual std::string readValue(const std::string& key, const std::string& value) = 0;
    // Writes a 32-bit number; failures are not reported.
    virtual void writeNumber(const std::string& key, const std::string& value, std::uint32_t number) = 0;
};

} // namespace clinora
