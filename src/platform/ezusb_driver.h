// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

namespace clinora {

// The EZ-USB general-purpose driver as the program uses it: devices numbered 0..3 (the device
// files Ezusb-0 .. Ezusb-3), opened and closed around every operation, and five device I/O
// control requests on an open handle. All buffers are little-endian.
class EzUsbDriver {
public:
    using Handle = std::int32_t; // 0 = not open

    // Request codes.
    static constexpr std::uint32_t kGetPipeInfo = 0x222000;
    static constexpr std::uint32_t kGetDeviceDescriptor = 0x222004;
    static constexpr std::uint32_t kGetStringDescriptor = 0x222044;
    static constexpr std::uint32_t kBulkRead = 0x22204E;
    static constexpr std::uint32_t kBulkWrite = 0x222051;

    // Buffer sizes of the pipe-information and device-descriptor requests.
    static constexpr std::size_t kPipeInfoSize = 356;
    static constexpr std::size_t kDeviceDescriptorSize = 147;

    // Interface information: a 16-byte header, then up to 17 pipe entries of 20 bytes:
    // maximum packet size (16-bit), endpoint address (bit 7 set = IN), interval, pipe type,
    // pipe handle, maximum transfer size, pipe flags (32-bit each).
    static constexpr std::size_t kPipeInfoHeader = 16;
    static constexpr std::size_t kPipeEntrySize = 20;
    static constexpr int kMaxPipes = 17;
    static constexpr std::size_t pipeEntryOffset(int pipe) { return kPipeInfoHeader + kPipeEntrySize * pipe; }

    virtual ~EzUsbDriver() = default;

    // Opens device `number` (0..3). Returns a positive handle, or 0 when there is no such device
    // or it cannot be opened.
    virtual Handle open(int number) = 0;
    virtual void close(Handle handle) = 0;

    // One device I/O control request. `in` is the request's input buffer, `out` its output buffer
    // (for a bulk write: the bytes to send). `returned` receives the number of bytes moved.
    // False when the request failed, including a device that has gone away.
    virtual bool ioControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                           std::span<std::uint8_t> out, std::size_t& returned) = 0;

    // Why the latest failed request failed, as a sentence for the user ("Card 1209:ED03 on bus 1,
    // device 5 was unplugged."), when the driver knows more than that it failed; empty otherwise,
    // and for a device number with no device behind it. forgetFailure() starts afresh before an
    // operation, so a cause is never shown for a later failure it did not make.
    virtual std::string lastFailure() const { return {}; }
    virtual void forgetFailure() {}

protected:
    // A fresh positive handle not in `open` (a map keyed by handle). Every register access opens
    // the card once, so a long run wraps the counter; it starts again at 1.
    template <class OpenMap>
    Handle newHandle(const OpenMap& open)
    {
        do {
            next_ = next_ == std::numeric_limits<Handle>::max() ? 1 : next_ + 1;
        } while (open.count(next_) != 0);
        return next_;
    }

private:
    Handle next_ = 0;
};

// A machine without adapter cards: nothing opens.
class NoEzUsbDevices final : public EzUsbDriver {
public:
    Handle open(int) override { return 0; }
    void close(Handle) override {}
    bool ioControl(Handle, std::uint32_t, std::span<const std::uint8_t>, std::span<std::uint8_t>,
                   std::size_t& returned) override
    {
        returned = 0;
        return false;
    }
};

} // namespace clinora
