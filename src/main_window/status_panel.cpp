#include "main_window/status_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "registers/register_access.h"
#include "widgets/indicator.h"

namespace clinora {

namespace {

struct StatusRow {
    const char* caption;
    const char* captionName;
    const char* flagName;
    int bit;
};

// Top to bottom as on screen. The two supply caption labels carry each other's names; what
// counts is the pairing: "Power Supply Low" shows bit 0, "Power Supply High" bit 1.
constexpr StatusRow kRows[] = {
    {"Power Supply High", "lblLowSupply", "lblHighSupplyFlag", 1},
    {"Power Supply Low", "lblHighSupply", "lblLowSupplyFlag", 0},
    {"Control Write Flag", "lblWriteFail", "lblWriteFailFlag", 2},
    {"SPI Write Flag", "Label20", "lblSpiWriteFlag", 3},
    {"Alarm1 Set", "lblAlarm1Set", "lblAlarm1SetFlag", 8},
    {"Alarm2 Set", "lblAlarm2Set", "lblAlarm2SetFlag", 9},
    {"Invalid Orientation", "Label15", "lblInvOri", 6},
    {"Self Test Fail", "Label16", "lblSTFail", 5},
};

} // namespace

StatusPanel::StatusPanel(RegisterAccess& regs, QWidget* parent)
    : QGroupBox(QStringLiteral("Status Register"), parent), regs_(regs)
{
    setObjectName(QStringLiteral("FrmStatus"));
    auto* grid = new QGridLayout(this);
    int row = 0;
    for (const StatusRow& r : kRows) {
        auto* caption = new QLabel(QString::fromLatin1(r.caption), this);
        caption->setObjectName(QString::fromLatin1(r.captionName));
        QLabel* flag = makeIndicator(QString::fromLatin1(r.flagName), QStringLiteral("OK"), this);
        grid->addWidget(caption, row, 0);
        grid->addWidget(flag, row, 1);
        flags_.push_back({flag, r.bit});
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
    LastStatus = regs_.RegData;
    for (const Flag& f : flags_) {
        if (LastStatus & (1 << f.bit))
            setIndicator(f.label, QStringLiteral("Alarm"), kRed);
        else
            setIndicator(f.label, QStringLiteral("OK"), kGreen);
    }
}

} // namespace clinora
