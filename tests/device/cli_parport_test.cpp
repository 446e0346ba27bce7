// SPDX-License-Identifier: GPL-3.0-or-later
// clinora-cli run as a process on the parallel port at 378h, emulated with umockdev: the child
// inherits the preload and the testbed, so its ppdev calls reach the port emulated here. The port
// stops answering part way, as a pulled port card does.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "device/emulated_parport.h"
#include "sim/sim_clinora.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

// Port calls of one register read: the command frame (67 writes), two writes to start the
// answer, a write, a status read and a write per bit, the closing write.
constexpr int kCallsPerRead = 67 + 2 + 16 * 3 + 1;
// The port's start state: one data write.
constexpr int kCallsToOpen = 1;

const std::string kStoppedAnswering =
    "The parallel port at 378h stopped answering.\nNo such device. Check the port card and its driver (parport_pc, "
    "ppdev), then choose the port again under \"Interface\" > \"Parallel\".\n";

struct CliPortRig : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(Testbed::underPreload()) << "run under umockdev-wrapper"; }

    std::vector<std::string> args(std::initializer_list<std::string> more) const
    {
        // Run in an empty folder, so no Clinora.cfg is read.
        std::vector<std::string> a{"--interface", "parallel", "--port", "378"};
        a.insert(a.end(), more);
        return a;
    }
    CliOptions inFolder() const
    {
        CliOptions o;
        o.folder = folder.path();
        return o;
    }
    bool contains(const std::string& text, const std::string& part) const
    {
        return text.find(part) != std::string::npos;
    }

    ManualClock clock{100.0};
    sim::SimClinora chip{clock, 2, sim::SimClinora::TimingRules::NotEnforced}; // the clock stands still
    sim::SimParallelPortWire wire{chip};
    Testbed bed;
    EmulatedParport port{bed, 0, 0x378, wire};
    TempFolder folder;
};

} // namespace

TEST_F(CliPortRig, ReadOnAPortThatStopsAnsweringPrintsNoTableAndEndsWithStatusThree)
{
    const CliRun good = runCli(args({"read"}), inFolder());
    ASSERT_EQ(good.status, 0) << good.err;
    ASSERT_TRUE(contains(good.out, "Temp_Out")) << good.out;

    // The second register's answer fails at a status read.
    port.stopAnswering(kCallsToOpen + kCallsPerRead + 70, ENODEV);
    const CliRun run = runCli(args({"--verbose", "read"}), inFolder());
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, "") << "no table of made-up values";
    EXPECT_TRUE(contains(run.err, "] port 378h: PPRSTATUS failed: No such device\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "\n" + kStoppedAnswering)) << run.err;
    EXPECT_EQ(port.refused, 1) << "nothing was asked of the port after its failure";
    EXPECT_EQ(port.releases, 2) << "both runs gave the port back";
}

TEST_F(CliPortRig, LogKeepsTheRecordsBeforeAPortFailureAndEndsWithStatusThree)
{
    // The header's three reads, two passes of nine reads, then the third pass fails.
    port.stopAnswering(kCallsToOpen + 3 * kCallsPerRead + 2 * 9 * kCallsPerRead + 4 * kCallsPerRead + 10, ENODEV);
    const CliRun run = runCli(args({"log", "--count", "10", "--delay", "0", "--out", "run.csv"}), inFolder());
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(contains(run.err, kStoppedAnswering)) << run.err;
    EXPECT_TRUE(contains(run.err, "2 records written to run.csv")) << run.err;
    const std::vector<std::string> lines = splitLines(readText(folder.file("run.csv")), "\r\n");
    ASSERT_EQ(lines.size(), 7u + 2u) << "the header and the two records before the failure";
    EXPECT_EQ(lines.back().rfind("2,", 0), 0u) << lines.back();
}
