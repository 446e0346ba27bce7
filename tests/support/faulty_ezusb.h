// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ezusb_driver.h"

namespace clinora::testing {

// Stands between the program and an EZ-USB driver and makes one chosen request fail, in one of
// the ways a card fails. Requests are the driver's openings and its I/O control requests, counted
// from the last restartCount(); closing is not a request. Until a fault is armed every request
// passes through unchanged.
class FaultyEzUsb final : public EzUsbDriver {
public:
    enum class Fault {
        RequestError, // the request fails; the driver knows nothing more
        ShortReply, // the request succeeds but moves half of the bytes (an opening: n/a)
        Timeout, // the card does not answer; nothing reaches it
        Unplug, // the card is pulled out: this request and every later one fail
    };
    static constexpr const char* kCard = "Card 1209:ED03 on bus 1, device 5";

    explicit FaultyEzUsb(EzUsbDriver& inner) : inner_(inner) {}

    // Makes request number `k` (1 = the next one) fail with `fault`.
    void arm(int k, Fault fault)
    {
        armedAt_ = requests + k;
        fault_ = fault;
    }
    // The card is back and answers again; nothing armed.
    void heal()
    {
        armedAt_ = 0;
        unplugged_ = false;
        cause_.clear();
    }
    void restartCount()
    {
        requests = 0;
        codes.clear();
        struck = false;
        armedAt_ = 0;
    }

    // Requests since restartCount(); the code of each (0 for an opening) while recordCodes is set
    // (a long run turns it off).
    int requests = 0;
    std::vector<std::uint32_t> codes;
    bool recordCodes = true;
    bool struck = false; // the armed fault has happened
    // Bulk reads that brought the whole reply the program asked for, since the start.
    long long fullReads = 0;

    Handle open(int number) override
    {
        const auto f = next(0);
        if (unplugged_ || (f && *f != Fault::ShortReply))
            return 0; // an opening has no reply to cut short: that fault lets it pass
        return inner_.open(number);
    }
    void close(Handle handle) override { inner_.close(handle); }

    bool ioControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                   std::size_t& returned) override
    {
        returned = 0;
        const auto f = next(code);
        if (unplugged_)
            return failWith(" was unplugged.");
        if (!f) {
            const bool ok = inner_.ioControl(handle, code, in, out, returned);
            if (ok && code == kBulkRead && returned == out.size())
                ++fullReads;
            return ok;
        }
        switch (*f) {
        case Fault::RequestError:
            return false;
        case Fault::Timeout:
            return failWith(" did not answer within 1000 ms.");
        case Fault::Unplug:
            return false; // next() has pulled the card out
        case Fault::ShortReply:
            break;
        }
        if (code == kBulkWrite) {
            // Half of the bytes reach the card.
            const std::size_t half = out.size() / 2;
            const bool ok = inner_.ioControl(handle, code, in, out.first(half), returned);
            returned = std::min(returned, half);
            return ok;
        }
        // The answer is cut to half its length: what lies beyond stays as the caller left it.
        const std::vector<std::uint8_t> before(out.begin(), out.end());
        const bool ok = inner_.ioControl(handle, code, in, out, returned);
        returned /= 2;
        std::copy(before.begin() + static_cast<std::ptrdiff_t>(std::min(returned, before.size())), before.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(std::min(returned, out.size())));
        return ok;
    }

    std::string lastFailure() const override
    {
        const std::string inner = inner_.lastFailure();
        return cause_.empty() ? inner : cause_;
    }
    void forgetFailure() override
    {
        cause_.clear();
        inner_.forgetFailure();
    }

private:
    // Counts a request; the fault to apply to it, if it is the armed one.
    std::optional<Fault> next(std::uint32_t code)
    {
        ++requests;
        if (recordCodes)
            codes.push_back(code);
        if (armedAt_ == 0 || requests != armedAt_)
            return std::nullopt;
        struck = true;
        if (fault_ == Fault::Unplug) {
            unplugged_ = true;
            cause_ = std::string(kCard) + " was unplugged.";
        }
        return fault_;
    }
    bool failWith(const char* what)
    {
        cause_ = std::string(kCard) + what;
        return false;
    }

    EzUsbDriver& inner_;
    int armedAt_ = 0;
    Fault fault_ = Fault::RequestError;
    bool unplugged_ = false;
    std::string cause_;
};

} // namespace clinora::testing
