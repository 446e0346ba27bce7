#include "main_window/status_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "chip/control_registers.h"
#include "registers/register_access.h"
#include "widgets/indicator.h"

namespace clinora {

namespace {

struct StatusRow {
    const char* caption;
    const char* captionName;
    const char* flagName;
    std::uint16_t bit;
};

// Top to bottom as on screen. The two supply caption labels carry each other's names; what
// counts is the pairing: "Power Supply Low" shows SupplyLow, "Power Supply High" SupplyHigh.
constexpr StatusRow kRows[] = {
    {"Power Supply High", "lblLowSupply", "lblHighSupplyFlag", chip::status::SupplyHigh},
    {"Power Supply Low", "lblHighSupply", "lblLowSupplyFlag", chip::status::SupplyLow},
    {"Control Write Flag", "lblWriteFail", "lblWriteFailFlag", chip::status::ControlWriteFail},
    {"SPI Write Flag", "Label20", "lblSpiWriteFlag", chip::status::SpiWriteFail},
    {"Alarm1 Set", "lblAlarm1Set", "lblAlarm1SetFlag", chip::status::Alarm1},
    {"Alarm2 Set", "lblAlarm2Set", "lblAlarm2SetFlag", chip::status::Alarm2},
    {"Invalid Orientation", "Label15", "lblInvOri", chip::status::InvalidOrientation},
    {"Self Test Fail", "Label16", "lblSTFail", chip::status::SelfTestFail},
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
        if (LastStatus & f.bit)
            setIndicator(f.label, QStringLiteral("Alarm"), kRed);
        else
            setIndicator(f.label, QStringLiteral("OK"), kGreen);
    }
}

} // namespace clinora
