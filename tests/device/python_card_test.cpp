// SPDX-License-Identifier: GPL-3.0-or-later
// The Python module through the real libusb to an adapter card emulated with umockdev: the system's
// Python runs the module's check as a child process, which inherits the preload and the testbed,
// so the module's USB requests reach the card emulated here.

#include <gtest/gtest.h>

#include <string>

#include "cli/cli_process.h"
#include "device/emulated_usb_card.h"
#include "sim/sim_clinora.h"
#include "sim/sim_usb_adapter.h"
#include "support/fakes.h"

using namespace clinora;
using namespace clinora::testing;

TEST(PythonModuleOnAnEmulatedCard, ReadsWritesAndStreamsThroughLibusbAndTellsAMissingCard)
{
    ASSERT_TRUE(Testbed::underPreload()) << "run under umockdev-wrapper";
    ManualClock clock{100.0};
    // The clock stands still: the chip does not judge the pauses.
    sim::SimClinora chip{clock, 5, sim::SimClinora::TimingRules::NotEnforced};
    chip.holdTilt(sim::Axis::X, 12.0);
    chip.holdTilt(sim::Axis::Y, -3.0);
    sim::SimUsbCard card{&chip};
    Testbed bed;
    EmulatedUsbCard emulated{bed, card, 1, 5};

    TempFolder folder;
    CliOptions options;
    options.program = CLINORA_PYTHON3;
    options.folder = folder.path();
    options.environment = {"PYTHONPATH=" CLINORA_PYTHON_PACKAGE, "PYTHONDONTWRITEBYTECODE=1",
                           "XDG_CONFIG_HOME=" + folder.path()};
    const CliRun run = runCli(
        {"-m", "pytest", "-q", "-p", "no:cacheprovider", CLINORA_PYTHON_TESTS "/emulated_card_check.py"}, options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("3 passed"), std::string::npos) << run.out;
    EXPECT_GT(emulated.counts().claims, 0) << "the module reached the card through usbfs";
}
