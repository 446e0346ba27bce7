// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/output_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "numbers/conversions.h"
#include "platform/user_interface.h"
#include "registers/register_access.h"
#include "widgets/controls.h"
#include "widgets/group_frame.h"
#include "widgets/indicator.h"
#include "widgets/panel_cache_style.h"
#include "widgets/scale_ruler.h"

namespace clinora {

namespace {

// The bars: the accelerations from -1.5 g to +1.5 g in hundredths of a g, the inclinations from
// -90 to +90 degrees in half degrees.
constexpr double kAccelBarSpanG = 1.5;
constexpr double kAccelBarStepsPerG = 100.0;
constexpr int kAccelBarSteps = static_cast<int>(2 * kAccelBarSpanG * kAccelBarStepsPerG);
constexpr double kInclBarSpanDeg = 90.0;
constexpr double kInclBarStepsPerDeg = 2.0;
constexpr int kInclBarSteps = static_cast<int>(2 * kInclBarSpanDeg * kInclBarStepsPerDeg);

constexpr int kOutputRows = 8;

const char* const kCaptions[kOutputRows + 1] = {
    nullptr,           "SUPPLY_OUT (V)",  "XACCL_OUT (G)",   "YACCL_OUT (G)",  "AUX_ADC (V)",
    "TEMP_OUT (dgrC)", "XINCL_OUT (dgr)", "YINCL_OUT (dgr)", "ROTATION (dgr)",
};

QProgressBar* makeBar(const QString& name, int maximum, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setRange(0, maximum);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

} // namespace

int barPosition(double scaled, int minimum, int maximum)
{
    return std::clamp<int>(toInt16HalfEven(scaled), minimum, maximum);
}

OutputPanel::OutputPanel(RegisterAccess& regs, UserInterface& ui, const Clock& clock,
                         std::function<void(std::int32_t)> showStatus, QWidget* parent)
    : QWidget(parent), regs_(regs), ui_(ui), clock_(clock), showStatus_(std::move(showStatus))
{
    auto* frame = new GroupFrame(QStringLiteral("Output  Registers"), this);
    frame->setObjectName(QStringLiteral("frameDataReg"));
    auto* grid = new QGridLayout(frame);
    for (int i = 1; i <= kOutputRows; ++i) {
        auto* caption = new QLabel(QString::fromLatin1(kCaptions[i]), frame);
        caption->setObjectName(i == 8 ? QStringLiteral("Label12") : QStringLiteral("lblReadReg_%1").arg(i));
        auto* box = new QLineEdit(frame);
        box->setObjectName(QStringLiteral("txtReadReg_%1").arg(i));
        box->setReadOnly(true);
        box->setAlignment(Qt::AlignRight);
        box->setMaximumWidth(90);
        box->setStyle(panelCacheStyle()); // the read loop changes it up to 60 times a second
        grid->addWidget(caption, i - 1, 0);
        grid->addWidget(box, i - 1, 1);
        txtReadReg_[static_cast<std::size_t>(i)] = box;
    }

    auto* flags = new QGridLayout;
    auto* lblNewData = new QLabel(QStringLiteral("Data Read"), frame);
    lblNewData->setObjectName(QStringLiteral("lblNewData"));
    lblNewDataFlag_ = makeIndicator(QStringLiteral("lblNewDataFlag"), QStringLiteral("New"), frame);
    auto* lblErrorAlarm = new QLabel(QStringLiteral("Status"), frame);
    lblErrorAlarm->setObjectName(QStringLiteral("lblErrorAlarm"));
    lblErrorAlarmFlag_ = makeIndicator(QStringLiteral("lblErrorAlarmFlag"), QStringLiteral("OK"), frame);
    flags->addWidget(lblNewData, 0, 0);
    flags->addWidget(lblNewDataFlag_, 0, 1);
    flags->addWidget(lblErrorAlarm, 1, 0);
    flags->addWidget(lblErrorAlarmFlag_, 1, 1);
    grid->addLayout(flags, kOutputRows, 0, 1, 2);

    cmdReadData_ = new QPushButton(QStringLiteral("Read"), frame);
    cmdReadData_->setObjectName(QStringLiteral("cmdReadData"));
    cmdReadData_->setToolTip(QStringLiteral("Read the Output Registers"));
    grid->addWidget(cmdReadData_, kOutputRows + 1, 0, 1, 2);
    connect(cmdReadData_, &QPushButton::clicked, this, [this] { cmdReadData_Click(); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    layout->addWidget(buildBars(), 1);
}

QWidget* OutputPanel::buildBars()
{
    auto* frame = new GroupFrame(this);
    frame->setObjectName(QStringLiteral("frameBars"));
    auto* grid = new QGridLayout(frame);

    bars_[2] = makeBar(QStringLiteral("ProgressBar3"), kAccelBarSteps, frame);
    bars_[3] = makeBar(QStringLiteral("ProgressBar4"), kAccelBarSteps, frame);
    bars_[0] = makeBar(QStringLiteral("ProgressBar1"), kInclBarSteps, frame);
    bars_[1] = makeBar(QStringLiteral("ProgressBar2"), kInclBarSteps, frame);

    struct Pair {
        QStringList marks;
        QProgressBar* upper;
        const char* upperCaption;
        int upperLabel;
        QProgressBar* lower;
        const char* lowerCaption;
        int lowerLabel;
    };
    const Pair pairs[] = {
        {{"-1.5", "-1.0", "-0.5", "0", "+0.5", "+1.0", "+1.5"}, bars_[2], "X_ACCEL", 0, bars_[3], "Y_ACCEL", 8},
        {{"-90", "-60", "-30", "0", "+30", "+60", "+90"}, bars_[0], "X_INCL", 9, bars_[1], "Y_INCL", 10},
    };
    int row = 0;
    for (const Pair& pair : pairs) {
        grid->addWidget(new ScaleRuler(pair.marks, frame), row++, 1);
        for (auto [bar, caption, labelIndex] : {std::tuple{pair.upper, pair.upperCaption, pair.upperLabel},
                                                std::tuple{pair.lower, pair.lowerCaption, pair.lowerLabel}}) {
            auto* label = new QLabel(QString::fromLatin1(caption), frame);
            label->setObjectName(QStringLiteral("lblReadReg_%1").arg(labelIndex));
            grid->addWidget(label, row, 0);
            grid->addWidget(bar, row++, 1);
        }
        grid->setRowMinimumHeight(row++, 12);
    }
    grid->setColumnStretch(1, 1);
    return frame;
}

void OutputPanel::ReadOutput(OutputValues& values)
{
    const OutputPass& pass = readPass();
    tellListeners(session::stampedNow(pass, clock_, *wallClock_));
    for (int i = 1; pass.outputsReachedChip && i <= kOutputRows; ++i)
        values[static_cast<std::size_t>(i)] = pass.value(i);
    showPass(pass);
    ui_.processEvents();
    if (pass.statusReachedChip)
        showStatus_(pass.status);
}

const OutputPass& OutputPanel::readPass()
{
    lastPass_ = readOutputPass(regs_);
    return lastPass_;
}

void OutputPanel::tellListeners(const session::LoopPass& pass)
{
    if (!pass.pass.outputsReachedChip)
        return;
    if (passListener_)
        passListener_(pass);
    if (analysisListener_)
        analysisListener_(pass);
}

void OutputPanel::showPass(const OutputPass& pass)
{
    // When nothing came back the boxes, bars and flags keep what they showed.
    if (!pass.outputsReachedChip)
        return;
    const char sep = decimalSeparator();
    for (int i = 1; i <= kOutputRows; ++i) {
        const double value = pass.value(i);
        // A box whose text stays is left alone: setting a line edit's text costs even when it
        // does not change.
        QLineEdit* box = txtReadReg_[static_cast<std::size_t>(i)];
        const QString text = QString::fromStdString(formatFixed(value, 3, sep));
        if (box->text() != text)
            box->setText(text);
        QProgressBar* target = nullptr;
        double scaled = 0.0;
        switch (i) {
        case Xaccel_Out:
        case Yaccel_Out:
            target = bar(i == Xaccel_Out ? 3 : 4);
            scaled = (value + kAccelBarSpanG) * kAccelBarStepsPerG;
            break;
        case Xincl_Out:
        case Yincl_Out:
            target = bar(i == Xincl_Out ? 1 : 2);
            scaled = (value + kInclBarSpanDeg) * kInclBarStepsPerDeg;
            break;
        default:
            break;
        }
        if (target)
            target->setValue(barPosition(scaled, target->minimum(), target->maximum()));
    }
    setIndicator(lblNewDataFlag_, QString::fromLatin1(pass.newDataCaption()), pass.newData ? kGreen : kRed);
    setIndicator(lblErrorAlarmFlag_, QString::fromLatin1(pass.alarmCaption()), pass.alarm ? kRed : kGreen);
}

QString OutputPanel::newDataCaption() const
{
    return lblNewDataFlag_->text();
}

QString OutputPanel::errorAlarmCaption() const
{
    return lblErrorAlarmFlag_->text();
}

void OutputPanel::cmdReadData_Click()
{
    OutputValues values;
    ReadOutput(values);
    regs_.EndBursts();
}

} // namespace clinora
