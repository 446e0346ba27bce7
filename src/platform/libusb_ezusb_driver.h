#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ezusb_driver.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_interface_descriptor;
struct libusb_device_descriptor;

namespace clinora {

// The EZ-USB requests over libusb-1.0, for adapter cards on Linux:
// - device N is the N-th attached device (in bus, then address order) with the adapter's vendor
//   identifier;
// - pipe k is the k-th endpoint of interface 0's active alternate setting, in descriptor order;
// - descriptors come from libusb, string descriptors as the raw descriptor bytes;
// - bulk transfers time out after kTransferTimeoutMs; a device that has gone away fails the
//   request.
// Access to the device node needs the udev rule shipped with the program (group plugdev).
class LibusbEzUsbDriver final : public EzUsbDriver {
public:
    static constexpr unsigned kTransferTimeoutMs = 1000;

    explicit LibusbEzUsbDriver(std::uint16_t vendorId);
    ~LibusbEzUsbDriver() override;
    LibusbEzUsbDriver(const LibusbEzUsbDriver&) = delete;
    LibusbEzUsbDriver& operator=(const LibusbEzUsbDriver&) = delete;

    Handle open(int number) override;
    void close(Handle handle) override;
    bool ioControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                   std::size_t& returned) override;

    // False when libusb could not start (no USB on this machine): then nothing opens.
    bool available() const { return ctx_ != nullptr; }

    // ---- The mapping, kept free of devices so that it can be checked without one -------------
    struct Endpoint {
        std::uint8_t address = 0;
        std::uint16_t maxPacketSize = 0;
        std::uint8_t interval = 0;
        std::uint8_t type = 0;   // libusb transfer type: 2 = bulk, 3 = interrupt
    };
    static std::vector<Endpoint> endpointsOf(const libusb_interface_descriptor& alt);
    // The interface information of the pipe request for interface 0's active setting.
    static void fillPipeInfo(const std::vector<Endpoint>& pipes, std::uint8_t interfaceNumber,
                             std::uint8_t alternateSetting, std::span<std::uint8_t> out);
    // The standard 18-byte device descriptor, little-endian, at the start of `out`.
    static std::size_t fillDeviceDescriptor(const libusb_device_descriptor& d, std::span<std::uint8_t> out);
    // The pipe number of a bulk request's 4-byte input buffer, or nothing when it is not one.
    static std::optional<std::uint32_t> pipeNumber(std::span<const std::uint8_t> in);

private:
    struct Open {
        libusb_device_handle* handle = nullptr;
        std::vector<Endpoint> pipes;
        std::uint8_t alternateSetting = 0;
        bool claimed = false;
    };

    libusb_context* ctx_ = nullptr;
    std::uint16_t vendorId_;
    std::map<Handle, Open> open_;
};

// The adapter's vendor identifier: `text` (CLINORA_ADAPTER_VID; hexadecimal, "0x" optional) when
// it names one, else `fallback`.
std::uint16_t adapterVendorIdFrom(const char* text, std::uint16_t fallback);

} // namespace clinora
