#pragma once

#include <functional>

#include "platform/recording_user_interface.h"
#include "registers/evaluation.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_usb_adapter.h"
#include "support/fakes.h"

namespace clinora::testing {

// A recording user interface that also runs a test's callback each time the program lets pending
// events run: the place where a user's click lands while a loop is running.
class HookedUserInterface final : public UserInterface {
public:
    Answer message(const std::string& text, const std::string& title, Buttons buttons) override
    {
        return recorder.message(text, title, buttons);
    }
    void setBusy(bool busy) override { recorder.setBusy(busy); }
    void processEvents() override
    {
        recorder.processEvents();
        if (onProcessEvents && !inHook_) {
            inHook_ = true;   // what the callback does may let events run again
            onProcessEvents();
            inHook_ = false;
        }
    }

    RecordingUserInterface recorder;
    std::function<void()> onProcessEvents;

private:
    bool inHook_ = false;
};

// SimRig with the hooked user interface: the simulated chip behind the simulated parallel port at
// 0x378 and on channel 1 of a simulated adapter card at Ezusb-0, pauses counted, noise off.
struct HookedSimRig {
    HookedSimRig()
    {
        eval.regTable.BuildRegTable();
        eval.delay.markCalibrated(1);
        eval.settings.Interface = Settings::kParallelPort;
        eval.settings.PortAddress = 0x378;
        chip.setNoiseEnabled(false);
        usbBus.plug(0, card);
    }

    ManualClock clock{1000.0};
    sim::SimClinora chip{clock, 7};
    sim::SimParallelPortWire wire{chip};
    sim::SimUsbCard card{&chip};
    sim::SimUsbBus usbBus;
    HookedUserInterface ui;
    CountingLoop loop;
    Evaluation eval{Platform{wire, clock, ui, loop, false, &usbBus}};
};

} // namespace clinora::testing
