// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/group_frame.h"

#include "chip/control_registers.h"

class QPushButton;

namespace clinora {

class Evaluation;

// The frame "Self Test": one button whose caption is the self-test state ("Enabled"/"Disabled").
// Bit 8 of Msc_Ctrl pulls the sensor's proof mass, so the outputs shift while it is set.
class SelfTestPanel : public GroupFrame {
    Q_OBJECT
public:
    explicit SelfTestPanel(Evaluation& eval, QWidget* parent = nullptr);

    // Toggles bit 8 of the Msc_Ctrl working copy, as the caption found says, and writes it.
    void CmdSelfTest_Click();
    // Shows the state of a Msc_Ctrl word just read.
    void showState(std::int32_t mscCtrl);

    static constexpr std::int32_t kSelfTestBit = chip::msc_ctrl::kSelfTest;

private:
    Evaluation& eval_;
    QPushButton* CmdSelfTest_;
};

} // namespace clinora
