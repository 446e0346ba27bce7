// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "platform/recording_user_interface.h"
#include "support/sim_rig.h"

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
            inHook_ = true; // what the callback does may let events run again
            onProcessEvents();
            inHook_ = false;
        }
    }

    RecordingUserInterface recorder;
    std::function<void()> onProcessEvents;

private:
    bool inHook_ = false;
};

// SimRig with the hooked user interface.
using HookedSimRig = BasicSimRig<HookedUserInterface>;

} // namespace clinora::testing
