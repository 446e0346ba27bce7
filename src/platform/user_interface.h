// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "platform/clock.h"

namespace clinora {

inline constexpr const char* kProgramTitle = "Clinora Evaluation";

// What the program asks of the desktop: message boxes, the busy pointer and letting
// pending window events run from inside a long handler.
class UserInterface {
public:
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    virtual ~UserInterface() = default;

    virtual Answer message(const std::string& text, const std::string& title = kProgramTitle,
                           Buttons buttons = Buttons::Ok) = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void processEvents() = 0;

    // Handles pending events, then waits for more and handles them as they come, until shortly
    // before `deadline` by `clock` (the caller pauses the rest precisely) or until `stopAsked`
    // says so. A desktop without an event loop to wait in only handles what is pending.
    virtual void waitForEventsUntil(const Clock& clock, double deadline, const std::function<bool()>& stopAsked)
    {
        (void)clock;
        (void)deadline;
        (void)stopAsked;
        processEvents();
    }
};

} // namespace clinora
