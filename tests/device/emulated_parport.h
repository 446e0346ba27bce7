#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "device/emulated_device.h"
#include "sim/sim_parallel_port.h"

namespace clinora::testing {

// /dev/parportN as the kernel's ppdev driver offers it, with a simulated wire and chip behind its
// data and status registers. The kernel lists the port with its base address in
// /proc/sys/dev/parport/parportN/base-addr. ppdev's rules: PPCLAIM once per open file (EINVAL
// for a second), every other request EINVAL before the claim, PPRELEASE ends the claim, closing
// the file ends it too; requests ppdev does not know fail with ENOTTY.
class EmulatedParport {
public:
    EmulatedParport(Testbed& bed, int number, std::uint16_t base, sim::SimParallelPortWire& wire);

    std::string device() const { return "/dev/parport" + std::to_string(number_); }

    // Another program holds the port: claims fail with EBUSY.
    std::atomic<bool> heldElsewhere{false};

    // What reached the port.
    std::atomic<int> claims{0};
    std::atomic<int> releases{0};
    std::atomic<int> dataWrites{0};
    std::atomic<int> statusReads{0};
    std::atomic<int> refused{0};   // requests answered with an error

private:
    bool answer(UMockdevIoctlClient* client);
    bool claimedBy(UMockdevIoctlClient* client);

    int number_;
    std::uint16_t base_;
    sim::SimParallelPortWire& wire_;
    std::mutex mutex_;
    UMockdevIoctlClient* claimant_ = nullptr;   // the open file holding the claim (a reference)
};

} // namespace clinora::testing
