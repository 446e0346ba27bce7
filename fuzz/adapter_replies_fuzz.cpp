// SPDX-License-Identifier: GPL-3.0-or-later
// The adapter card's replies as any bytes: device and string descriptors, pipe information and
// bulk replies of every length, each request succeeding or failing as the input says. The program
// finds the cards, reads the chosen card's settings and makes SPI transfers; a card it accepts is
// described consistently, every word it takes from a reply is one the card sent, and a failure
// drops the card with one message. The libusb back end's own encoders get the same bytes.
//
// Input, read from the front, one piece per request (a request past the end fails):
//   opening: one byte, odd = the device opens;
//   I/O control: one byte, bit 0 = the request fails; else a length byte (255 = the whole
//   buffer, otherwise at most that many bytes) and, except for a bulk write, that many reply
//   bytes.
// After the search: one byte for the transfer's word count, then the words to send.

#include <libusb.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/libusb_ezusb_driver.h"
#include "platform/recording_user_interface.h"
#include "transport/usb_adapter.h"

using namespace clinora;
using clinora::fuzz::check;

namespace {

class Input {
public:
    explicit Input(std::span<const std::uint8_t> data) : data_(data) {}
    bool empty() const { return at_ >= data_.size(); }
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// A driver whose every answer comes from the input.
class ScriptedDriver final : public EzUsbDriver {
public:
    explicit ScriptedDriver(Input& in) : in_(in) {}

    Handle open(int number) override
    {
        check(number >= 0 && number <= 3, "a device number outside 0..3");
        if (in_.empty() || (in_.byte() & 1) == 0)
            return 0;
        const Handle h = newHandle(open_);
        open_[h] = number;
        return h;
    }
    void close(Handle handle) override { check(open_.erase(handle) == 1, "closing a handle that is not open"); }
    bool ioControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t>, std::span<std::uint8_t> out,
                   std::size_t& returned) override
    {
        returned = 0;
        check(open_.count(handle) == 1, "a request on a handle that is not open");
        if (in_.empty() || (in_.byte() & 1) != 0)
            return false;
        const std::uint8_t n = in_.byte();
        returned = n == 255 ? out.size() : std::min<std::size_t>(n, out.size());
        if (code != kBulkWrite) // a write's buffer holds what was sent
            for (std::size_t i = 0; i < returned; ++i)
                out[i] = in_.byte();
        if (code == kBulkRead)
            lastRead.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(returned));
        return true;
    }
    std::size_t openHandles() const { return open_.size(); }
    std::vector<std::uint8_t> lastRead;

private:
    Input& in_;
    std::map<Handle, int> open_;
};

void checkCard(const UsbCard& c, int number)
{
    check(c.DeviceName == "Ezusb-" + std::to_string(number), "a card under another device's name");
    check(c.BoardType == "FIFO4" || c.BoardType == "MCP", "an accepted card of no known board");
    check(c.Speed == "1.1" || c.Speed == "2", "an accepted card of no known speed");
    // A string descriptor is at most 255 bytes: a two-byte head and up to 126 characters.
    check(c.Descriptor0.size() <= 127 && c.Descriptor1.size() <= 127, "a description longer than any descriptor");
    check(std::isfinite(c.DriverRev) && c.DriverRev >= 0.0f && c.DriverRev <= 255.0f + 25.5f,
          "a firmware revision that two bytes cannot give");
}

// The libusb back end's encoders on the same bytes: pipe information and device descriptors into
// buffers of any size, and the pipe number of a bulk request.
void encoders(std::span<const std::uint8_t> data)
{
    Input in(data);
    libusb_endpoint_descriptor eps[32]{};
    libusb_interface_descriptor alt{};
    alt.bNumEndpoints = static_cast<std::uint8_t>(in.byte() % 33);
    for (int i = 0; i < alt.bNumEndpoints; ++i) {
        eps[i].bEndpointAddress = in.byte();
        eps[i].wMaxPacketSize = static_cast<std::uint16_t>(in.byte() | in.byte() << 8);
        eps[i].bmAttributes = in.byte();
        eps[i].bInterval = in.byte();
    }
    alt.endpoint = eps;
    const auto pipes = LibusbEzUsbDriver::endpointsOf(alt);
    check(pipes.size() <= static_cast<std::size_t>(EzUsbDriver::kMaxPipes), "more pipes than the request holds");
    std::vector<std::uint8_t> info(in.byte() * 2u); // any size, also shorter than the request's
    LibusbEzUsbDriver::fillPipeInfo(pipes, 0, in.byte(), info);
    for (std::size_t k = 0; k < pipes.size(); ++k) {
        const std::size_t at = EzUsbDriver::pipeEntryOffset(static_cast<int>(k));
        if (at + 4 <= info.size()) {
            check((info[at] | info[at + 1] << 8) == pipes[k].maxPacketSize, "a pipe's packet size");
            check(info[at + 2] == pipes[k].address, "a pipe's endpoint");
        }
    }
    libusb_device_descriptor d{};
    d.idVendor = static_cast<std::uint16_t>(in.byte() | in.byte() << 8);
    d.idProduct = static_cast<std::uint16_t>(in.byte() | in.byte() << 8);
    std::vector<std::uint8_t> desc(in.byte() % 160);
    const std::size_t n = LibusbEzUsbDriver::fillDeviceDescriptor(d, desc);
    check(n <= desc.size(), "a descriptor longer than its buffer");
    if (n >= 12)
        check((desc[8] | desc[9] << 8) == d.idVendor && (desc[10] | desc[11] << 8) == d.idProduct,
              "vendor and product where the program reads them");
    std::vector<std::uint8_t> request(in.byte() % 8);
    for (auto& b : request)
        b = in.byte();
    const auto pipe = LibusbEzUsbDriver::pipeNumber(request);
    check(pipe.has_value() == (request.size() >= 4), "a pipe number from a request too short for one");
    if (pipe)
        check(*pipe == (request[0] | request[1] << 8 | request[2] << 16 | std::uint32_t{request[3]} << 24),
              "the pipe number little-endian");
    const int error = static_cast<int>(static_cast<std::int8_t>(in.byte()));
    check(!usbFailureText("Card", UsbStep::Transfer, error, 1000).empty(), "a failure without words");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    encoders({data, size});

    Input in({data, size});
    ScriptedDriver driver(in);
    RecordingUserInterface ui;
    {
        UsbAdapter usb(driver, ui);
        usb.FindUsbBuffers();
        check(usb.UsbBufCount >= 0 && usb.UsbBufCount <= 4, "more cards than devices");
        for (int n = 0; n < 4; ++n)
            if (usb.card(n).Present)
                checkCard(usb.card(n), n);
        if (usb.UsbBuf.Present) {
            check(usb.UsbBufIndex >= 0 && usb.UsbBufIndex <= 3, "a chosen card outside 0..3");
            checkCard(usb.UsbBuf, usb.UsbBufIndex);
        } else {
            check(usb.UsbBufIndex == -1, "no card, but one is chosen");
        }
        check(driver.openHandles() == 0, "the search left a device open");

        // The chosen card's settings, then one transfer of the words the input gives.
        usb.UsbReadSpiSetup();
        check((usb.SpiStaticBits & ~0x78) == 0, "static bits outside bits 3..6");
        const int words = in.byte() % (UsbAdapter::kMaxWords + 1);
        for (int k = 1; k <= words; ++k)
            usb.SpiWriteWords[static_cast<std::size_t>(k)] = in.byte() << 8 | in.byte();
        const bool ready = usb.UsbBuf.Present;
        const std::size_t messagesBefore = ui.messages.size();
        const auto before = usb.SpiReadWords;
        driver.lastRead.clear();
        usb.UsbSpiTransfer(words);
        for (const std::int32_t w : usb.SpiReadWords)
            check(w >= 0 && w <= 0xFFFF, "a word read outside 16 bits");
        if (!ready) {
            check(ui.messages.size() == messagesBefore && usb.SpiReadWords == before, "a transfer without a card");
        } else if (usb.UsbBuf.Present) {
            // Every word shown is one the card sent, high byte first.
            check(ui.messages.size() == messagesBefore, "a message from a transfer that worked");
            if (driver.lastRead.size() != 2u * static_cast<std::size_t>(words))
                std::fprintf(stderr, "%d words, %zu bytes read\n", words, driver.lastRead.size());
            check(driver.lastRead.size() == 2u * static_cast<std::size_t>(words), "words taken from a short reply");
            for (int k = 1; k <= words; ++k)
                check(usb.SpiReadWords[static_cast<std::size_t>(k)] ==
                          (driver.lastRead[static_cast<std::size_t>(2 * k - 2)] << 8 |
                           driver.lastRead[static_cast<std::size_t>(2 * k - 1)]),
                      "a word that is not the card's");
        } else {
            check(ui.messages.size() == messagesBefore + 1, "a failed transfer said once");
            check(!usb.cardHeldOpen(), "a dropped card held open");
            const std::string& text = ui.messages.back().text;
            check(text == "Error Writing SPI" || text == "Error Reading SPI", "the transfer's own message");
        }
        // A register read over the adapter afterwards: once dropped, the card is not asked.
        std::uint16_t word = 0;
        const bool wasReady = usb.UsbBuf.Present;
        const bool read = usb.readFrames(0x0400, word);
        check(!read || wasReady, "a read without a card");
    }
    check(driver.openHandles() == 0, "a device left open when the program ends");
    return 0;
}
