// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/group_frame.h"

#include <cstdint>

class QLabel;
class QPushButton;

namespace clinora {

class RegisterAccess;

// The frame "Status Register": eight indicator lights decoded from the chip's Status register.
class StatusPanel : public GroupFrame {
    Q_OBJECT
public:
    StatusPanel(RegisterAccess& regs, QWidget* parent = nullptr);

    // Reads Status, keeps it in LastStatus and shows each flag.
    void CmdUpdateStatus_Click();
    // Keeps a Status word that an output pass read in LastStatus and shows each flag.
    void showStatus(std::int32_t status);
    // Keeps a Status word in LastStatus without showing it (a read-loop pass between two shown).
    void keepStatus(std::int32_t status) { LastStatus = status; }

    std::int32_t LastStatus = 0;

private:
    RegisterAccess& regs_;
    QPushButton* cmdUpdateStatus_;
    struct Flag {
        QLabel* label;
        std::uint16_t bit; // its Status bit
    };
    std::vector<Flag> flags_;
};

} // namespace clinora
