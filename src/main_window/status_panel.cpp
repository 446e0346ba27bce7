// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/status_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <iterator>

#include "evaluation/output_pass.h"
#include "registers/register_access.h"
#include "widgets/indicator.h"

namespace clinora {

namespace {

struct StatusRowNames {
    const char* captionName;
    const char* flagName;
};

// The widget names of the rows of kStatusFlags, top to bottom as on screen. The two supply
// caption labels carry each other's names; what counts is the pairing: "Power Supply Low" shows
// SupplyLow, "Power Supply High" SupplyHigh.
constexpr StatusRowNames kRowNames[] = {
    {"lblLowSupply", "lblHighSupplyFlag"},
    {"lblHighSupply", "lblLowSupplyFlag"},
    {"lblWriteFail", "lblWriteFailFlag"},
    {"Label20", "lblSpiWriteFlag"},
    {"lblAlarm1Set", "lblAlarm1SetFlag"},
    {"lblAlarm2Set", "lblAlarm2SetFlag"},
    {"Label15", "lblInvOri"},
    {"Label16", "lblSTFail"},
};
static_assert(std::size(kRowNames) == kStatusFlags.size());

} // namespace

StatusPanel::StatusPanel(RegisterAccess& regs, QWidget* parent)
    : GroupFrame(QStringLiteral("Status Register"), parent), regs_(regs)
{
    setObjectName(QStringLiteral("FrmStatus"));
    auto* grid = new QGridLayout(this);
    int row = 0;
    for (const StatusFlag& f : kStatusFlags) {
        const StatusRowNames& names = kRowNames[row];
        auto* caption = new QLabel(QString::fromLatin1(f.caption), this);
        caption->setObjectName(QString::fromLatin1(names.captionName));
        QLabel* flag = makeIndicator(QString::fromLatin1(names.flagName), QStringLiteral("OK"), this);
        grid->addWidget(caption, row, 0);
        grid->addWidget(flag, row, 1);
        flags_.push_back({flag, f.bit});
        ++row;
    }
    cmdUpdateStatus_ = new QPushButton(QStringLiteral("Read Status"), this);
    cmdUpdateStatus_->setObjectName(QStringLiteral("CmdUpdateStatus"));
    cmdUpdateStatus_->setToolTip(QStringLiteral("Display the Status Register"));
    grid->addWidget(cmdUpdateStatus_, row, 0, 1, 2);
    connect(cmdUpdateStatus_, &QPushButton::clicked, this, [this] { CmdUpdateStatus_Click(); });
}

void StatusPanel::CmdUpdateStatus_Click()
{
    regs_.ReadReg(Status);
    showStatus(regs_.RegData);
}

void StatusPanel::showStatus(std::int32_t status)
{
    LastStatus = status;
    for (const Flag& f : flags_) {
        if (LastStatus & f.bit)
            setIndicator(f.label, QStringLiteral("Alarm"), kRed);
        else
            setIndicator(f.label, QStringLiteral("OK"), kGreen);
    }
}

} // namespace clinora
