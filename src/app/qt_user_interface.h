#pragma once

#include "platform/user_interface.h"

class QWidget;

namespace clinora {

// Message boxes, the busy pointer and pending events through Qt.
class QtUserInterface final : public UserInterface {
public:
    Answer message(const std::string& text, const std::string& title, Buttons buttons) override;
    void setBusy(bool busy) override;
    void processEvents() override;

private:
    int busyDepth_ = 0;
};

} // namespace clinora
