// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/self_test_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "chip/control_registers.h"
#include "evaluation/evaluation.h"

namespace clinora {

namespace {

const QString kEnabled = QStringLiteral("Enabled");
const QString kDisabled = QStringLiteral("Disabled");

} // namespace

SelfTestPanel::SelfTestPanel(Evaluation& eval, QWidget* parent)
    : GroupFrame(QStringLiteral("Self Test"), parent), eval_(eval)
{
    setObjectName(QStringLiteral("frameSelfTest"));
    auto* label = new QLabel(QStringLiteral("Self-Test"), this);
    CmdSelfTest_ = new QPushButton(kDisabled, this);
    CmdSelfTest_->setObjectName(QStringLiteral("CmdSelfTest"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(CmdSelfTest_);
    connect(CmdSelfTest_, &QPushButton::clicked, this, [this] { CmdSelfTest_Click(); });
}

void SelfTestPanel::CmdSelfTest_Click()
{
    std::int32_t& word = eval_.dio.MscCtrlWord;
    if (CmdSelfTest_->text() == kDisabled) {
        CmdSelfTest_->setText(kEnabled);
        word |= kSelfTestBit;
    } else {
        CmdSelfTest_->setText(kDisabled);
        word &= chip::msc_ctrl::kBelowSelfTest; // bit 8 and every higher bit cleared
    }
    eval_.regs.WriteReg(Msc_Ctrl, word);
}

void SelfTestPanel::showState(std::int32_t mscCtrl)
{
    CmdSelfTest_->setText((mscCtrl & kSelfTestBit) ? kEnabled : kDisabled);
}

} // namespace clinora
