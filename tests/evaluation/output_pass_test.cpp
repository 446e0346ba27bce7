// SPDX-License-Identifier: GPL-3.0-or-later
// One output pass over the adapter travels in one transfer and gives what nine transfer pairs
// give, keeping the chip's timing rules.

#include <gtest/gtest.h>

#include "chip/register_addresses.h"
#include "evaluation/datalog_format.h"
#include "evaluation/output_pass.h"
#include "support/sim_rig.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

// The chip on the adapter, sampling slowly enough that passes started at the same times in two
// rigs read the same samples whichever way they travel.
struct AdapterRig : SimRig {
    explicit AdapterRig(bool burst)
    {
        chip.setNoiseEnabled(true);
        chip.pokeRegister(sim::addr::SmplPrd, 0xFF); // 128 x 3.784 ms per sample
        eval.settings.Interface = Settings::kUsbAdapter;
        eval.usb.FindUsbBuffers();
        eval.usb.BurstReads = burst;
        card.clearLog();
    }
    // Commands sent to the card since the last look.
    int commands()
    {
        const int n = static_cast<int>(card.commandLog.size());
        card.clearLog();
        return n;
    }
};

bool samePass(const OutputPass& a, const OutputPass& b)
{
    return a.values == b.values && a.words == b.words && a.newData == b.newData && a.alarm == b.alarm &&
           a.status == b.status && a.reachedChip() == b.reachedChip();
}

} // namespace

TEST(OutputPassTest, OneTransferGivesWhatNinePairsGivePassByPass)
{
    AdapterRig oneTransfer(true);
    AdapterRig pairs(false);
    for (AdapterRig* rig : {&oneTransfer, &pairs}) {
        rig->chip.holdTilt(sim::Axis::X, 12.5);
        rig->chip.setForcedStatus(chip::status::SelfTestFail);
    }
    for (int pass = 0; pass < 20; ++pass) {
        if (pass == 10) // a step in the middle: both see it at the same pass
            for (AdapterRig* rig : {&oneTransfer, &pairs})
                rig->chip.holdTilt(sim::Axis::Y, -40);
        const double start = 2000.0 + pass * 0.5;
        oneTransfer.clock.set(start);
        pairs.clock.set(start);
        const OutputPass a = readOutputPass(oneTransfer.eval.regs);
        const OutputPass b = readOutputPass(pairs.eval.regs);
        EXPECT_TRUE(a.reachedChip());
        EXPECT_TRUE(samePass(a, b)) << "pass " << pass;
        EXPECT_EQ(datalogRecordLine(datalogRecordFromPass(pass + 1, a), DatalogLayout{}),
                  datalogRecordLine(datalogRecordFromPass(pass + 1, b), DatalogLayout{}));
    }
    EXPECT_EQ(oneTransfer.chip.timingViolations(), 0u);
    EXPECT_EQ(pairs.chip.timingViolations(), 0u);
}

TEST(OutputPassTest, TheWordDelayIsHeldForTheTransferAndTheUsersSettingComesBack)
{
    AdapterRig rig(true);
    rig.eval.usb.UsbSetWordDelay(30);
    rig.commands();
    readOutputPass(rig.eval.regs);
    // The held delay, then the ten words as one transfer.
    ASSERT_EQ(rig.card.commandLog.size(), 2u);
    EXPECT_EQ(rig.card.commandLog[0], (std::vector<std::uint8_t>{11, 200}));
    EXPECT_EQ(rig.card.commandLog[1][2], 10) << "nine reads, the last command repeated";
    rig.commands();
    readOutputPass(rig.eval.regs);
    EXPECT_EQ(rig.commands(), 1) << "held already: one transfer per pass";

    // The setup window's read-back shows the user's setting while the card runs 200 us.
    rig.eval.usb.UsbReadSpiSetup();
    EXPECT_EQ(rig.eval.usb.SpiWordDelay, 30);
    rig.eval.regs.EndBursts();
    EXPECT_EQ(rig.card.wordDelay, 30);
    EXPECT_EQ(rig.eval.usb.SpiWordDelay, 30);

    // A user's setting above the read pause is kept as it is.
    rig.eval.usb.UsbSetWordDelay(250);
    rig.commands();
    readOutputPass(rig.eval.regs);
    EXPECT_EQ(rig.commands(), 1);
    EXPECT_EQ(rig.card.wordDelay, 250);
    EXPECT_EQ(rig.chip.timingViolations(), 0u);
}

TEST(OutputPassTest, AFailedTransferIsAFailedPassSaidOnce)
{
    AdapterRig rig(true);
    readOutputPass(rig.eval.regs);
    rig.card.failNext(sim::SimUsbCard::Request::BulkRead);
    const OutputPass pass = readOutputPass(rig.eval.regs);
    EXPECT_FALSE(pass.outputsReachedChip);
    EXPECT_FALSE(pass.statusReachedChip);
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "Error Reading SPI");
    EXPECT_FALSE(rig.eval.usb.UsbBuf.Present);
}

TEST(OutputPassTest, TheReadPauseAfterATransferIsOwedToTheNextAccess)
{
    // Right after a pass, the next access of any kind first waits out the chip's read pause; once
    // the read loop's own 1 ms has passed there is nothing left to wait. The rig holds every
    // frame to the chip's timing rules.
    const std::pair<const char*, void (*)(AdapterRig&)> accesses[] = {
        {"register read", [](AdapterRig& r) { r.eval.regs.ReadReg(Status); }},
        {"register write", [](AdapterRig& r) { r.eval.regs.WriteReg(Alm_Mag1, 0x0123); }},
        {"user's transfer", [](AdapterRig& r) { r.eval.usb.UsbSpiTransfer(2); }},
        {"next pass", [](AdapterRig& r) { readOutputPass(r.eval.regs); }},
    };
    for (auto [name, access] : accesses) {
        double took[2] = {};
        for (const bool loopPauseFirst : {false, true}) {
            AdapterRig rig(true);
            readOutputPass(rig.eval.regs);
            if (loopPauseFirst)
                rig.eval.delay.Delay(1);
            const double start = rig.clock.seconds();
            access(rig);
            took[loopPauseFirst] = rig.clock.seconds() - start;
        }
        // The rig's clock moves in 10 us steps.
        EXPECT_GE(took[0] - took[1], 2e-4 - 1e-9) << name;
        EXPECT_LE(took[0] - took[1], 2.1e-4 + 1e-9) << name;
    }
}
