// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/frm_cal_reg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "chip/control_registers.h"
#include "chip/register_map.h"
#include "evaluation/evaluation.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"

namespace clinora {

namespace {

constexpr float kWritePauseMs = 30.0f;
constexpr float kCommandPauseMs = 250.0f;
constexpr int kAutoNullCommand = chip::command::AutoNull;
constexpr int kFactoryResetCommand = chip::command::FactoryReset;

} // namespace

// The acceleration scales stop at 2048 (a gain of 1.0), the inclination scales at their
// register's maximum. The last box raises a negative entry to "-0", which reads as 0.
const std::array<FrmCalReg::CalRow, 8> FrmCalReg::kRows{{
    {Xaccel_Null, "XACCL_NULL", "txtXaccelNull", std::nullopt, nullptr},
    {Yaccel_Null, "YACCL_NULL", "txtYaccelNull", std::nullopt, nullptr},
    {Xaccel_Scale, "XACCL_SCALE", "txtXaccelScale", chip::kUnityScale, nullptr},
    {Yaccel_Scale, "YACCL_SCALE", "txtYaccelScale", chip::kUnityScale, nullptr},
    {Xincl_Null, "XINCL_NULL", "txtXincNull", std::nullopt, nullptr},
    {Yincl_Null, "YINCL_NULL", "txtYincNull", std::nullopt, nullptr},
    {Xincl_Scale, "XINCL_SCALE", "txtXincScale", std::nullopt, nullptr},
    {Yincl_Scale, "YINCL_SCALE", "txtYincScale", std::nullopt, "-0"},
}};

void FrmCalReg::open(Evaluation& eval, QWidget* mainWindow)
{
    auto* window = mainWindow->findChild<FrmCalReg*>(QString(), Qt::FindDirectChildrenOnly);
    if (window == nullptr)
        window = new FrmCalReg(eval, mainWindow);
    window->exec();
}

FrmCalReg::FrmCalReg(Evaluation& eval, QWidget* mainWindow) : QDialog(mainWindow), eval_(eval), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("FrmCalReg"));
    setWindowTitle(QStringLiteral("Calibration Registers"));

    auto* frame = new QGroupBox(QStringLiteral("Calibration Registers"), this);
    frame->setObjectName(QStringLiteral("frameCalReg"));
    auto* grid = new QGridLayout(frame);
    using Handler = void (FrmCalReg::*)();
    const std::array<Handler, 8> handlers{
        &FrmCalReg::txtXaccelNull_Change,  &FrmCalReg::txtYaccelNull_Change, &FrmCalReg::txtXaccelScale_Change,
        &FrmCalReg::txtYaccelScale_Change, &FrmCalReg::txtXincNull_Change,   &FrmCalReg::txtYincNull_Change,
        &FrmCalReg::txtXincScale_Change,   &FrmCalReg::txtYincScale_Change,
    };
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const CalRow& row = kRows[i];
        auto* caption = new QLabel(QString::fromLatin1(row.caption), frame);
        auto* box = new QLineEdit(frame);
        box->setObjectName(QString::fromLatin1(row.boxName));
        box->setAlignment(Qt::AlignRight);
        box->setMaximumWidth(90);
        caption->setBuddy(box);
        grid->addWidget(caption, static_cast<int>(i), 0);
        grid->addWidget(box, static_cast<int>(i), 1);
        connect(box, &QLineEdit::textChanged, this, handlers[i]);
        boxes_[i] = box;
    }
    auto* cmdReadCal = makeButton("cmdReadCal", "Read", frame);
    grid->addWidget(cmdReadCal, static_cast<int>(kRows.size()), 1);
    connect(cmdReadCal, &QPushButton::clicked, this, &FrmCalReg::cmdReadCal_Click);

    auto* cmdNull = makeButton("CmdNull", "Auto Null", this);
    auto* cmdRst = makeButton("CmdRst", "Factory Reset", this);
    auto* cmdWrite = makeButton("cmdWrite", "Write", this);
    auto* cmdClose = makeButton("cmdClose", "Close", this);
    connect(cmdNull, &QPushButton::clicked, this, &FrmCalReg::CmdNull_Click);
    connect(cmdRst, &QPushButton::clicked, this, &FrmCalReg::CmdRst_Click);
    connect(cmdWrite, &QPushButton::clicked, this, &FrmCalReg::cmdWrite_Click);
    connect(cmdClose, &QPushButton::clicked, this, &FrmCalReg::cmdClose_Click);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdWrite);
    buttons->addWidget(cmdNull);
    buttons->addWidget(cmdRst);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);

    Form_Load();
}

void FrmCalReg::Form_Load()
{
    if (mainWindow_ != nullptr)
        move(mainWindow_->pos());
}

void FrmCalReg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Form_Activate();
}

void FrmCalReg::Form_Activate()
{
    cmdReadCal_Click();
}

void FrmCalReg::cmdReadCal_Click()
{
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        eval_.regs.ReadReg(kRows[i].reg);
        boxes_[i]->setText(QString::number(eval_.regs.RegData)); // the box's limits apply
    }
}

void FrmCalReg::cmdWrite_Click()
{
    eval_.ui.setBusy(true);
    for (std::size_t i = 0; i < kRows.size(); ++i)
        eval_.regs.WriteReg(kRows[i].reg, toInt32HalfEven(numberIn(boxes_[i]->text())));
    eval_.delay.Delay(kWritePauseMs);
    cmdReadCal_Click();
    eval_.ui.setBusy(false);
}

void FrmCalReg::runCommand(int command)
{
    eval_.regs.WriteReg(Command, command);
    eval_.delay.Delay(kCommandPauseMs);
    cmdReadCal_Click();
}

void FrmCalReg::CmdNull_Click()
{
    runCommand(kAutoNullCommand);
}

void FrmCalReg::CmdRst_Click()
{
    runCommand(kFactoryResetCommand);
}

void FrmCalReg::cmdClose_Click()
{
    hide();
}

void FrmCalReg::limitBox(std::size_t i)
{
    QLineEdit* box = boxes_[i];
    const CalRow& row = kRows[i];
    const std::string text = box->text().toStdString();
    const char sep = decimalSeparator();
    // Each replacement runs this handler again on the new text, which is then within the limits.
    if (!isNumber(text, sep)) {
        box->setText(QStringLiteral("0"));
        return;
    }
    const chip::Register& reg = chip::kRegisters.at(static_cast<std::size_t>(row.reg));
    const int lower = reg.minimum();
    const int upper = row.upper ? std::min(*row.upper, reg.maximum()) : reg.maximum();
    const double value = leadingNumber(text, sep);
    if (value < lower)
        box->setText(row.lowerText != nullptr ? QString::fromLatin1(row.lowerText) : QString::number(lower));
    else if (value > upper)
        box->setText(QString::number(upper));
}

} // namespace clinora
