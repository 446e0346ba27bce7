// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/ezusb_driver.h"

namespace clinora {

// The verbose trace a user turns on to report a hardware problem (--verbose, CLINORA_VERBOSE=1):
// one line per USB request and per port-access step on standard error, each stamped with the
// seconds since the program started. Off, it prints nothing and costs a test of a pointer.
class Trace {
public:
    Trace() = default; // off
    Trace(std::ostream& out, const Clock& clock) : out_(&out), clock_(&clock), start_(clock.seconds()) {}

    bool on() const { return out_ != nullptr; }
    void line(std::string_view text) const;

private:
    std::ostream* out_ = nullptr;
    const Clock* clock_ = nullptr;
    double start_ = 0.0;
};

// An EZ-USB driver that traces every request it passes on to another.
class TracingEzUsbDriver final : public EzUsbDriver {
public:
    TracingEzUsbDriver(EzUsbDriver& inner, const Trace& trace) : inner_(inner), trace_(trace) {}

    Handle open(int number) override;
    void close(Handle handle) override;
    bool ioControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                   std::size_t& returned) override;
    std::string lastFailure() const override { return inner_.lastFailure(); }
    void forgetFailure() override { inner_.forgetFailure(); }

private:
    EzUsbDriver& inner_;
    const Trace& trace_;
};

// The name of a driver request for the trace ("bulk write", ...).
const char* requestName(std::uint32_t code);

// Whether an on/off choice is made: `option` among the program's arguments, or the environment
// variable's value (null when unset) 1, "true", "yes" or "on".
bool switchRequested(const std::vector<std::string>& arguments, std::string_view option, const char* variable);

inline constexpr const char* kVerboseOption = "--verbose";
inline constexpr const char* kVerboseVariable = "CLINORA_VERBOSE";

} // namespace clinora
