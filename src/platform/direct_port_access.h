// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clinora {

// The processor's own port instructions (ioperm, outb, inb). They reach whatever sits at an
// address, parallel port or not, and need root, so the program uses them only when the user asks
// for them. A seam, so that tests prove when they are used and never touch a real port.
class DirectPortAccess {
public:
    virtual ~DirectPortAccess() = default;

    // Grants (or withdraws) access to `count` ports from `base`. False with errno set on failure.
    virtual bool permit(std::uint16_t base, int count, bool on) = 0;
    virtual void out(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint8_t in(std::uint16_t address) = 0;
};

// The real instructions; on a processor without port instructions every permit fails (ENOSYS).
class ProcessorPortAccess final : public DirectPortAccess {
public:
    bool permit(std::uint16_t base, int count, bool on) override;
    void out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t in(std::uint16_t address) override;
};

// How the user allows direct access: the option, or the environment variable set to 1 (or "true",
// "yes", "on").
inline constexpr const char* kDirectIoOption = "--direct-io";
inline constexpr const char* kDirectIoVariable = "CLINORA_DIRECT_IO";

// Whether `arguments` (the program's, without its name) or the variable's value ask for direct
// access. `variable` may be null (not set).
bool directAccessRequested(const std::vector<std::string>& arguments, const char* variable);

} // namespace clinora
