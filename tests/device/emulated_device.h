// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <umockdev.h>

namespace clinora::testing {

// A umockdev testbed: a private /sys, and the /dev nodes and /proc files put into it, which the
// preload library (the tests run under umockdev-wrapper) shows the unchanged program in place of
// the real ones. Devices whose ioctls a test answers hang on it through attach().
class Testbed {
public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Whether this process runs under the preload; without it nothing here reaches the program.
    static bool underPreload();

    // Adds devices from umockdev's text description ("P:", "N:", "E:", "A:", "H:" lines).
    void add(const std::string& description);
    void remove(const std::string& sysPath);
    // Tells the programs listening for device events (libudev's monitor) that the device at
    // `sysPath` ("/sys/devices/...") goes ("remove") or changed. add() announces its devices;
    // remove() tells nobody.
    void announce(const std::string& sysPath, const char* action);
    // A file at `path` under the testbed's root, e.g. "proc/sys/dev/parport/parport0/base-addr".
    void writeFile(const std::string& path, const std::string& contents);
    std::string root() const;

    // Answers the ioctls on /dev/`node` (e.g. "parport0") with `answer`, which runs on umockdev's
    // own thread while the program waits in its ioctl call. The answer completes the call
    // (umockdev_ioctl_client_complete) and returns true, or returns false to let umockdev refuse it.
    using Answer = std::function<bool(UMockdevIoctlClient*)>;
    void attach(const std::string& node, Answer answer);

    UMockdevTestbed* bed() const { return bed_; }

private:
    UMockdevTestbed* bed_;
};

// Completes an ioctl call with its result: 0, or -1 and the errno the program sees.
void succeed(UMockdevIoctlClient* client, long result = 0);
void fail(UMockdevIoctlClient* client, int error);

// The byte the ioctl's argument points to, resolved from the program's memory; null when it
// cannot be read. Changes to it reach the program when the call completes.
UMockdevIoctlData* pointedByte(UMockdevIoctlClient* client);

// A block of the program's memory held by reference.
struct IoctlDataUnref {
    void operator()(UMockdevIoctlData* data) const { g_object_unref(data); }
};
using IoctlDataRef = std::unique_ptr<UMockdevIoctlData, IoctlDataUnref>;

// The `length` bytes that the pointer at `offset` in `data` points to, resolved from the
// program's memory; null for a null pointer, a zero length or memory that cannot be read.
// Changes to it reach the program when the call that resolved it (or, for a block kept from an
// earlier call, the call it is handed back with) completes.
IoctlDataRef resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length);

} // namespace clinora::testing
