// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/settings_panels.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "chip/control_registers.h"
#include "chip/timing.h"
#include "evaluation/evaluation.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"
#include "widgets/form_scroll_bar.h"

namespace clinora {

namespace {

constexpr double kSleepSecondsPerCount = 0.5;
constexpr int kSleepCountMax = 255;
constexpr float kSmplPrdPauseMs = 10.0f;
constexpr float kAvgCntPauseMs = 50.0f;

QString fixed(double value, int decimals)
{
    return QString::fromStdString(formatFixed(value, decimals, decimalSeparator()));
}

// A frame with its scroll bar on top and the two boxes under it, the second one captioned.
void fillFrame(QGroupBox* frame, QScrollBar* bar, QLineEdit* value, QLineEdit* converted, const char* label,
               QWidget* extra = nullptr)
{
    auto* grid = new QGridLayout(frame);
    grid->addWidget(bar, 0, 0, 1, 3);
    grid->addWidget(value, 1, 0);
    auto* caption = new QLabel(QString::fromLatin1(label), frame);
    grid->addWidget(caption, 1, 1, Qt::AlignRight);
    grid->addWidget(converted, 1, 2);
    if (extra)
        grid->addWidget(extra, 2, 0, 1, 3, Qt::AlignLeft);
}

} // namespace

QString SettingsPanels::smplPrdMsecText(int v)
{
    return fixed(SmplPrdToMsec(v), 3);
}

QString SettingsPanels::avgCntLoopsText(int v)
{
    return QString::number(std::int64_t{1} << v);
}

QString SettingsPanels::slpCntSecText(int v)
{
    return fixed(v * kSleepSecondsPerCount, 1);
}

QString SettingsPanels::auxDacVoltsText(int v)
{
    return fixed(chip::aux_dac::volts(v), 4);
}

SettingsPanels::SettingsPanels(Evaluation& eval, QWidget* parent) : QWidget(parent), eval_(eval)
{
    hscSmplPrd_ = makeBar("hscSmplPrd", 1, chip::kSmplPrdMax, 1, &SettingsPanels::hscSmplPrd_Change);
    hscAvgCnt_ = makeBar("hscAvgCnt", 0, chip::avg_cnt::kMax, 0, &SettingsPanels::hscAvgCnt_Change);
    hscSleep_ = makeBar("hscSleep", 0, kSleepCountMax, 0, &SettingsPanels::hscSleep_Change);
    hscAuxDAC_ = makeBar("hscAuxDAC", 0, chip::aux_dac::kMaxCode, 0, &SettingsPanels::hscAuxDAC_Change);
    txtSmplPrd_ = makeBox("txtSmplPrd", &SettingsPanels::txtSmplPrd_Change);
    txtSmplPrdmsec_ = makeBox("txtSmplPrdmsec", &SettingsPanels::txtSmplPrdmsec_Change);
    txtAvgCnt_ = makeBox("txtAvgCnt", &SettingsPanels::txtAvgCnt_Change);
    txtAvgCntLoops_ = makeBox("txtAvgCntLoops", &SettingsPanels::txtAvgCntLoops_Change);
    txtSlpCnt_ = makeBox("txtSlpCnt", &SettingsPanels::txtSlpCnt_Change);
    txtSlpCntSec_ = makeBox("txtSlpCntSec", &SettingsPanels::txtSlpCntSec_Change);
    txtAuxDac_ = makeBox("txtAuxDac", &SettingsPanels::txtAuxDac_Change);
    txtAuxDacV_ = makeBox("txtAuxDacV", &SettingsPanels::txtAuxDacV_Change);
    hscAvgCnt_->setPageStep(1);
    hscAuxDAC_->setPageStep(64);
    hscSmplPrd_->setPageStep(8);
    hscSleep_->setPageStep(8);

    auto* frameSampleRate = new QGroupBox(QStringLiteral("Sample Rate Settings"), this);
    frameSampleRate->setObjectName(QStringLiteral("frameSampleRate"));
    auto* frameSmplPrd = makeFrame("frameSmplPrd", "SMPL_PRD", frameSampleRate, "Adjust the Sample Period Register");
    fillFrame(frameSmplPrd, hscSmplPrd_, txtSmplPrd_, txtSmplPrdmsec_, "Sample Rate (ms)");
    auto* frameAvgCnt = makeFrame("frameAvgCnt", "AVG_CNT", frameSampleRate, "Adjust the Average Count Register");
    fillFrame(frameAvgCnt, hscAvgCnt_, txtAvgCnt_, txtAvgCntLoops_, "Roll Avg Count");
    auto* rateLayout = new QVBoxLayout(frameSampleRate);
    rateLayout->addWidget(frameSmplPrd);
    rateLayout->addWidget(frameAvgCnt);

    auto* frameSleep = makeFrame("frameSleep", "Sleep Count   SLP_CNT", this, "Set the Powerdown");
    cmdSleep_ = new QPushButton(QStringLiteral("Set"), frameSleep);
    cmdSleep_->setObjectName(QStringLiteral("cmdSleep"));
    connect(cmdSleep_, &QPushButton::clicked, this, [this] { cmdSleep_Click(); });
    fillFrame(frameSleep, hscSleep_, txtSlpCnt_, txtSlpCntSec_, "Time (Sec)", cmdSleep_);

    auto* frameAuxDac = makeFrame("frameAuxDac", "Auxiliary DAC   AUX_DAC", this, "Adjust the Auxiliary DAC");
    fillFrame(frameAuxDac, hscAuxDAC_, txtAuxDac_, txtAuxDacV_, "Output (Volts)");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frameSampleRate);
    layout->addWidget(frameSleep);
    layout->addWidget(frameAuxDac);
    layout->addStretch(1);
}

QScrollBar* SettingsPanels::makeBar(const char* name, int minimum, int maximum, int value,
                                    void (SettingsPanels::*handler)())
{
    auto* bar = new FormScrollBar(this);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(minimum, maximum);
    bar->setValue(value);
    bar->setTracking(false);
    bar->setMinimumWidth(160);
    connect(bar, &QScrollBar::valueChanged, this, [this, handler] { (this->*handler)(); });
    return bar;
}

QLineEdit* SettingsPanels::makeBox(const char* name, void (SettingsPanels::*mirrorHandler)())
{
    auto* box = new QLineEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setAlignment(Qt::AlignRight);
    box->setMaximumWidth(80);
    connect(box, &QLineEdit::textChanged, this, [this, mirrorHandler] { (this->*mirrorHandler)(); });
    return box;
}

void SettingsPanels::mirror(QLineEdit* box, const QString& text)
{
    box->setText(text); // no change signal when the box already shows it
}

void SettingsPanels::txtSmplPrd_Change()
{
    mirror(txtSmplPrd_, QString::number(hscSmplPrd_->value()));
}
void SettingsPanels::txtSmplPrdmsec_Change()
{
    mirror(txtSmplPrdmsec_, smplPrdMsecText(hscSmplPrd_->value()));
}
void SettingsPanels::txtAvgCnt_Change()
{
    mirror(txtAvgCnt_, QString::number(hscAvgCnt_->value()));
}
void SettingsPanels::txtAvgCntLoops_Change()
{
    mirror(txtAvgCntLoops_, avgCntLoopsText(hscAvgCnt_->value()));
}
void SettingsPanels::txtSlpCnt_Change()
{
    mirror(txtSlpCnt_, QString::number(hscSleep_->value()));
}
void SettingsPanels::txtSlpCntSec_Change()
{
    mirror(txtSlpCntSec_, slpCntSecText(hscSleep_->value()));
}
void SettingsPanels::txtAuxDac_Change()
{
    mirror(txtAuxDac_, QString::number(hscAuxDAC_->value()));
}
void SettingsPanels::txtAuxDacV_Change()
{
    mirror(txtAuxDacV_, auxDacVoltsText(hscAuxDAC_->value()));
}

void SettingsPanels::showValues()
{
    for (auto mirrorHandler :
         {&SettingsPanels::txtSmplPrd_Change, &SettingsPanels::txtSmplPrdmsec_Change, &SettingsPanels::txtAvgCnt_Change,
          &SettingsPanels::txtAvgCntLoops_Change, &SettingsPanels::txtSlpCnt_Change,
          &SettingsPanels::txtSlpCntSec_Change, &SettingsPanels::txtAuxDac_Change, &SettingsPanels::txtAuxDacV_Change})
        (this->*mirrorHandler)();
}

void SettingsPanels::hscSmplPrd_Change()
{
    if (eval_.settings.Interface == Settings::kNoInterface)
        return;
    RegisterAccess& regs = eval_.regs;
    regs.WriteReg(Smpl_Prd, hscSmplPrd_->value());
    eval_.delay.Delay(kSmplPrdPauseMs);
    regs.ReadReg(Smpl_Prd);
    const double period = regs.RegValue;
    txtSmplPrd_->setText(QString::number(period));
    txtSmplPrdmsec_->setText(smplPrdMsecText(static_cast<int>(period)));
    regs.ReadReg(Avg_Cnt);
    txtAvgCntLoops_->setText(QString::number(std::pow(2.0, regs.RegValue)));
}

void SettingsPanels::hscAvgCnt_Change()
{
    eval_.ui.setBusy(true);
    RegisterAccess& regs = eval_.regs;
    regs.WriteReg(Avg_Cnt, hscAvgCnt_->value());
    eval_.delay.Delay(kAvgCntPauseMs);
    regs.ReadReg(Avg_Cnt);
    txtAvgCnt_->setText(QString::number(regs.RegValue));
    txtAvgCntLoops_->setText(QString::number(std::pow(2.0, regs.RegValue)));
    eval_.ui.setBusy(false);
}

void SettingsPanels::hscSleep_Change()
{
    txtSlpCnt_->setText(QString::number(hscSleep_->value()));
    txtSlpCntSec_->setText(slpCntSecText(hscSleep_->value()));
}

void SettingsPanels::hscAuxDAC_Change()
{
    if (eval_.settings.Interface == Settings::kNoInterface)
        return;
    const int v = hscAuxDAC_->value();
    txtAuxDac_->setText(QString::number(v));
    txtAuxDacV_->setText(auxDacVoltsText(v));
    eval_.regs.WriteReg(Aux_DAC, v);
    eval_.regs.WriteReg(Command, chip::command::DacLatch);
}

} // namespace clinora
