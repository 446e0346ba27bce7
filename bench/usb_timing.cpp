// SPDX-License-Identifier: GPL-3.0-or-later
// Register access over the USB adapter against the pauses the chip mandates.
//   register read / write over the simulated adapter card: achieved / (0.2 ms read, 0.1 ms
//   write, plus the card's word delay between the two frames), target <= 1.10
//   on a link of 1 ms per bulk transaction, at the user's word delay of 25 us: the read loop's
//   passes per second with one transfer per pass against a transfer pair per register, with the
//   loop's 1 ms rest after each pass (target >= 4) and without it (no target), each beside the
//   ratio the link's price, the word delay and the chip's pauses predict; the two ways are timed
//   in alternating blocks of 10 passes, so that load drift falls on both alike, and each side's
//   median block counts. Then a register read with the card kept open against the card opened
//   for every access.
//   the libusb driver: register traffic needs a card; without one, the cost of the device
//   search that opens every operation is shown instead.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "chip/timing.h"
#include "evaluation/output_pass.h"
#include "platform/libusb_ezusb_driver.h"

using namespace clinora;

namespace {

constexpr int kMedianRuns = 5;
// Alternating blocks of each way, and passes per block.
constexpr int kBlocks = 15;
constexpr int kPassesPerBlock = 10;
// The user's word delay at which the read loop is compared.
constexpr std::uint8_t kUsersWordDelayUs = 25;
// Registers of one output pass: the seven outputs, register 8 and the status.
constexpr int kRegistersPerPass = 9;

struct LoopFigure {
    double burst; // seconds per pass, one transfer per pass
    double pairs; // seconds per pass, a transfer pair per register
};

// The read loop's passes, in alternating blocks: a block of one-transfer passes, then a block of
// per-register passes, and so on. Each pass is followed by the loop's rest when `rest`; whatever
// a block still owes the chip at its end is waited out inside it, so every block starts clean.
LoopFigure timeLoop(bench::SimulatedBench& run, bool rest)
{
    Evaluation& eval = run.eval;
    std::vector<double> burst;
    std::vector<double> pairs;
    for (int block = 0; block < 2 * kBlocks; ++block) {
        const bool inOne = block % 2 == 0;
        // Between blocks, untimed: the card gets back the user's word delay before the
        // per-register side, and nothing is owed at the start.
        eval.regs.EndBursts();
        eval.usb.BurstReads = inOne;
        eval.delay.payOwed();
        const double t = bench::timeRuns(run.clock, 1, [&] {
            for (int k = 0; k < kPassesPerBlock; ++k) {
                readOutputPass(eval.regs);
                if (rest)
                    eval.delay.owe(kRestAfterPassMs);
            }
            eval.delay.payOwed();
        });
        (inOne ? burst : pairs).push_back(t / kPassesPerBlock);
    }
    eval.regs.EndBursts();
    eval.usb.BurstReads = true;
    return {bench::median(burst), bench::median(pairs)};
}

// The simulated card on a link where every bulk transaction costs a full-speed USB frame (1 ms):
// what round trips cost against one transfer per pass, and against opening the card every time.
void linkWithAPrice(bench::SimulatedBench& run)
{
    Evaluation& eval = run.eval;
    run.card.secondsPerTransaction = 1e-3;
    eval.usb.SpiWordDelay = kUsersWordDelayUs;
    eval.usb.UsbSetWordDelay(kUsersWordDelayUs);

    // What the link's price L, the word delay w, the chip's read pause p (which the card holds
    // between the words of one transfer) and the loop's rest R predict for n registers a pass:
    //   a transfer pair per register: n (2L + w + p), then the rest;
    //   one transfer: 2L + n p for the n + 1 words, then the read pause or the rest, the longer.
    const double L = run.card.secondsPerTransaction;
    const double w = kUsersWordDelayUs * 1e-6;
    const double p = chip::kPauseAfterReadMs * 1e-3;
    const double R = kRestAfterPassMs * 1e-3;
    const int n = kRegistersPerPass;
    const double predictedBare = n * (2 * L + w + p) / (2 * L + n * p + p);
    const double predictedRest = (n * (2 * L + w + p) + R) / (2 * L + n * p + std::max(p, R));

    std::printf("\nthe read loop on a link of 1 ms per bulk transaction, word delay %d us (blocks of %d passes, "
                "the two ways alternated, median of %d blocks each):\n",
                kUsersWordDelayUs, kPassesPerBlock, kBlocks);
    const LoopFigure withRest = timeLoop(run, true);
    const LoopFigure bare = timeLoop(run, false);
    std::printf("%-50s %8.1f passes/s\n", "with the 1 ms rest: one transfer per pass", 1 / withRest.burst);
    std::printf("%-50s %8.1f passes/s\n", "with the 1 ms rest: a transfer pair per register", 1 / withRest.pairs);
    std::printf("%-50s %8.2f  predicted %.2f = (n(2L+w+p)+R)/(2L+np+max(p,R))  (target >= 4)\n", "ratio, with the rest",
                withRest.pairs / withRest.burst, predictedRest);
    std::printf("%-50s %8.1f passes/s\n", "without the rest: one transfer per pass", 1 / bare.burst);
    std::printf("%-50s %8.1f passes/s\n", "without the rest: a transfer pair per register", 1 / bare.pairs);
    std::printf("%-50s %8.2f  predicted %.2f = n(2L+w+p)/(2L+np+p)\n", "ratio, without the rest",
                bare.pairs / bare.burst, predictedBare);
    std::printf("%-50s n = %d registers, L = %.1f ms, w = %.3f ms, p = %.1f ms, R = %.1f ms\n", "where", n, L * 1e3,
                w * 1e3, p * 1e3, R * 1e3);

    std::printf("\non a link of 1 ms per bulk transaction (medians of 5 runs):\n");
    const double kept = bench::medianPerCall(run.clock, kMedianRuns, 40, [&] { eval.regs.ReadReg(Temp_Out); });
    const double reopened = bench::medianPerCall(run.clock, kMedianRuns, 40, [&] {
        eval.usb.releaseCard(); // the card opened again for every access
        eval.regs.ReadReg(Temp_Out);
    });
    std::printf("%-44s %10.4f ms\n", "register read, card kept open", kept * 1e3);
    std::printf("%-44s %10.4f ms\n", "register read, card opened per access", reopened * 1e3);
    std::printf("%-44s %8.2f\n", "ratio", reopened / kept);
    run.card.secondsPerTransaction = 0;
}

} // namespace

int main(int argc, char**)
{
    bench::SimulatedBench run(argc > 1);
    Evaluation& eval = run.eval;
    const SteadyClock& clock = run.clock;
    eval.settings.Interface = Settings::kUsbAdapter;

    std::printf("calibrating the pause loop...\n");
    eval.delay.CalibrateDelay();
    eval.usb.FindUsbBuffers();
    if (!eval.usb.UsbBuf.Present)
        return 1;

    constexpr int kRuns = 2000;
    // The card spends its word delay between the two frames of an access, on top of the pause.
    const double wordDelay = run.card.wordDelay * 1e-6;
    const double read = bench::timeRuns(clock, kRuns, [&] { eval.regs.ReadReg(Temp_Out); }) / kRuns;
    bench::printRatio("register read, simulated USB adapter", read, 0.2e-3 + wordDelay, "<= 1.10");
    const double write = bench::timeRuns(clock, kRuns, [&] { eval.regs.WriteReg(Aux_DAC, 0x123); }) / kRuns;
    bench::printRatio("register write, simulated USB adapter", write, 0.1e-3 + wordDelay, "<= 1.10");

    linkWithAPrice(run);

    const std::uint16_t vendor = adapterVendorIdFrom(std::getenv("CLINORA_ADAPTER_VID"), kDefaultAdapterVendorId);
    LibusbEzUsbDriver usb(vendor);
    if (!usb.available()) {
        std::printf("libusb: no USB on this machine; libusb path skipped\n");
        return 0;
    }
    const EzUsbDriver::Handle h = usb.open(0);
    if (h > 0) {
        usb.close(h);
        Evaluation real(Platform{run.wire, clock, run.ui, run.loop, argc > 1, &usb});
        real.regTable.BuildRegTable();
        real.delay.markCalibrated(eval.delay.DelayCount);
        real.settings.Interface = Settings::kUsbAdapter;
        real.usb.AdapterVendorId = vendor;
        real.usb.FindUsbBuffers();
        if (real.usb.UsbBuf.Present) {
            constexpr int kCardRuns = 200;
            const double r = bench::timeRuns(clock, kCardRuns, [&] { real.regs.ReadReg(Temp_Out); }) / kCardRuns;
            bench::printRatio("register read, libusb adapter card", r, 0.2e-3, "<= 1.10");
            const double w = bench::timeRuns(clock, kCardRuns, [&] { real.regs.WriteReg(Aux_DAC, 0x123); }) / kCardRuns;
            bench::printRatio("register write, libusb adapter card", w, 0.1e-3, "<= 1.10");
            return 0;
        }
    }
    std::printf("libusb: no adapter card with vendor %04X attached; register traffic skipped\n", vendor);
    constexpr int kSearches = 200;
    const double search = bench::timeRuns(clock, kSearches, [&] { usb.close(usb.open(0)); }) / kSearches;
    std::printf("%-44s %10.4f ms  (opening is part of every adapter operation)\n", "libusb device search, no card",
                search * 1e3);
    return 0;
}
