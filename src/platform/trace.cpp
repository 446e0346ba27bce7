// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/trace.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace clinora {

void Trace::line(std::string_view text) const
{
    if (!out_)
        return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%11.6f] ", clock_->seconds() - start_);
    *out_ << stamp << text << '\n' << std::flush;
}

const char* requestName(std::uint32_t code)
{
    switch (code) {
    case EzUsbDriver::kGetPipeInfo:
        return "pipe information";
    case EzUsbDriver::kGetDeviceDescriptor:
        return "device descriptor";
    case EzUsbDriver::kGetStringDescriptor:
        return "string descriptor";
    case EzUsbDriver::kBulkRead:
        return "bulk read";
    case EzUsbDriver::kBulkWrite:
        return "bulk write";
    default:
        return "unknown request";
    }
}

EzUsbDriver::Handle TracingEzUsbDriver::open(int number)
{
    const Handle h = inner_.open(number);
    if (trace_.on()) {
        std::ostringstream s;
        s << "usb open Ezusb-" << number << ": " << (h > 0 ? "handle " + std::to_string(h) : std::string("failed"));
        if (h <= 0 && !inner_.lastFailure().empty())
            s << ": " << inner_.lastFailure();
        trace_.line(s.str());
    }
    return h;
}

void TracingEzUsbDriver::close(Handle handle)
{
    inner_.close(handle);
    if (trace_.on())
        trace_.line("usb close handle " + std::to_string(handle));
}

bool TracingEzUsbDriver::ioControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                                   std::span<std::uint8_t> out, std::size_t& returned)
{
    const bool ok = inner_.ioControl(handle, code, in, out, returned);
    if (trace_.on()) {
        std::ostringstream s;
        s << "usb handle " << handle << ' ' << requestName(code);
        if ((code == kBulkRead || code == kBulkWrite) && in.size() >= 1)
            s << " pipe " << int(in[0]);
        if (code == kBulkWrite)
            s << ": " << out.size() << " bytes out, " << returned << " sent";
        else
            s << ": " << out.size() << " bytes asked, " << returned << " received";
        s << (ok ? ", ok" : ", failed");
        if (!ok && !inner_.lastFailure().empty())
            s << ": " << inner_.lastFailure();
        trace_.line(s.str());
    }
    return ok;
}

bool switchRequested(const std::vector<std::string>& arguments, std::string_view option, const char* variable)
{
    if (std::find(arguments.begin(), arguments.end(), option) != arguments.end())
        return true;
    if (variable == nullptr)
        return false;
    std::string value(variable);
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

} // namespace clinora
