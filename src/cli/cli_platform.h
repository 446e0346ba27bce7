// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>

#include "platform/user_interface.h"

namespace clinora {

// The user interface of a program without a display: every message goes to standard error as a
// line of text; a question is answered No, so nothing is given away without asking; there is no
// pointer to change and there are no events to let run.
class StreamUserInterface final : public UserInterface {
public:
    explicit StreamUserInterface(std::ostream& out) : out_(out) {}

    Answer message(const std::string& text, const std::string& title, Buttons buttons) override;
    void setBusy(bool) override {}
    void processEvents() override {}

private:
    std::ostream& out_;
};

} // namespace clinora
