// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/user_interface.h"

namespace clinora {

// Records every message and pointer change; answers Yes/No questions from a script
// (Yes when the script runs out).
class RecordingUserInterface final : public UserInterface {
public:
    struct Message {
        std::string text;
        std::string title;
        Buttons buttons;
    };

    Answer message(const std::string& text, const std::string& title, Buttons buttons) override
    {
        messages.push_back({text, title, buttons});
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        if (answers.empty())
            return Answer::Yes;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void setBusy(bool busy) override { busyChanges.push_back(busy); }
    void processEvents() override { ++eventPumps; }

    std::vector<Message> messages;
    std::deque<Answer> answers;
    std::vector<bool> busyChanges;
    int eventPumps = 0;
};

} // namespace clinora
