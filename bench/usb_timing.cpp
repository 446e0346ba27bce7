// Register access over the USB adapter against the pauses the chip mandates.
//   register read / write over the simulated adapter card: achieved / (0.2 ms read, 0.1 ms
//   write, plus the card's word delay between the two frames), target <= 1.10
//   on a link of 1 ms per bulk transaction: output passes per second in one transfer against a
//   transfer pair per register (target >= 4), and a register read with the card kept open
//   against the card opened for every access
//   the libusb driver: register traffic needs a card; without one, the cost of the device
//   search that opens every operation is shown instead.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "evaluation/output_pass.h"
#include "platform/libusb_ezusb_driver.h"

using namespace clinora;

namespace {

constexpr int kMedianRuns = 5;

// The simulated card on a link where every bulk transaction costs a full-speed USB frame (1 ms):
// what round trips cost against one transfer per pass, and against opening the card every time.
void linkWithAPrice(bench::SimulatedBench& run)
{
    Evaluation& eval = run.eval;
    run.card.secondsPerTransaction = 1e-3;
    std::printf("\non a link of 1 ms per bulk transaction (medians of 5 runs):\n");

    eval.usb.BurstReads = true;
    const double burst = bench::medianPerCall(run.clock, kMedianRuns, 40, [&] { readOutputPass(eval.regs); });
    eval.usb.BurstReads = false;
    const double pairs = bench::medianPerCall(run.clock, kMedianRuns, 10, [&] { readOutputPass(eval.regs); });
    eval.usb.BurstReads = true;
    eval.regs.EndBursts();
    std::printf("%-44s %8.1f passes/s\n", "output pass in one transfer", 1 / burst);
    std::printf("%-44s %8.1f passes/s\n", "output pass, a transfer pair per register", 1 / pairs);
    std::printf("%-44s %8.2f  (link arithmetic about 4.2, target >= 4)\n", "ratio", pairs / burst);

    const double kept = bench::medianPerCall(run.clock, kMedianRuns, 40, [&] { eval.regs.ReadReg(Temp_Out); });
    const double reopened = bench::medianPerCall(run.clock, kMedianRuns, 40, [&] {
        eval.usb.releaseCard();   // the card opened again for every access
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
