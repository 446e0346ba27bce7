// Register access over the USB adapter against the pauses the chip mandates.
//   register read / write over the simulated adapter card: achieved / (0.2 ms read, 0.1 ms
//   write), target <= 1.10
//   the libusb driver: register traffic needs a card; without one, the cost of the device
//   search that opens every operation is shown instead.

#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "platform/libusb_ezusb_driver.h"

using namespace clinora;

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
    const double read = bench::timeRuns(clock, kRuns, [&] { eval.regs.ReadReg(Temp_Out); }) / kRuns;
    bench::printRatio("register read, simulated USB adapter", read, 0.2e-3, "<= 1.10");
    const double write = bench::timeRuns(clock, kRuns, [&] { eval.regs.WriteReg(Aux_DAC, 0x123); }) / kRuns;
    bench::printRatio("register write, simulated USB adapter", write, 0.1e-3, "<= 1.10");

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
