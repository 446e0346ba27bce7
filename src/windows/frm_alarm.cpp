// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/frm_alarm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "chip/alarm_sources.h"
#include "chip/control_registers.h"
#include "evaluation/evaluation.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"
#include "widgets/top_max_scroll_bar.h"

namespace clinora {

namespace {

// Lets the user set up two alarms and their shared output pin, with the chip's registers as the
// reference for what is shown. The scroll bars are the hub for periods and magnitudes: typed text
// moves a bar, and the bar's change handler writes the register, reads it back and refreshes the
// boxes. Clicks on source, mode and output buttons edit one shared word, AlmCtrlWord, and
// writeAlmCtrl sends it and reads the whole setup again. Button captions double as state, since
// the handlers compare them to decide which way to switch. Magnitudes are converted between counts
// and physical units according to the selected source.
constexpr float kAlmWritePauseMs = 10.0f;
constexpr int kMaxSamplePeriod = chip::alm_smpl::kMax;
constexpr int kMaxMagnitude = chip::alm_mag::kMagnitudeMask; // 14-bit count
// A typed units value is first held within the magnitude field's count range.
constexpr double kTypedUnitsMin = -chip::alm_mag::kSignedMax;
constexpr double kTypedUnitsMax = kMaxMagnitude;
// Set in a magnitude word for ">", clear for "<". It shares the register with the count, so each
// write has to combine the two.
constexpr std::int32_t kDirectionBit = chip::alm_mag::kDirectionAbove;
constexpr std::int32_t kOutputEnable = chip::dio_output::kEnable;
constexpr std::int32_t kOutputActiveHigh = chip::dio_output::kActiveHigh;
constexpr std::int32_t kOutputPinDio1 = chip::dio_output::kPinDio1;

// The position in this list is the source code itself: ReadAlarmSetup uses the field from Alm_Ctrl
// as the list index, and the conversions compare that index with the chip's source codes. The
// order must therefore stay in step with those codes and with the units in SetSourceUnits.
const char* const kSources[kAlarmSourceCount] = {"Disabled", "PS",   "X-Accel", "Y-Accel",
                                                 "Aux_ADC",  "Temp", "X-Incl",  "Y-Incl"};

// The names and captions of one alarm's frames and controls.
struct AlarmNames {
    const char* frame;
    const char* frameCaption;
    const char* ctrlFrame;
    const char* ctrlCaption;
    const char* source;
    const char* mode;
    const char* almCtrl;
    const char* lblSource;
    const char* lblMode;
    const char* lblAlmCtrl;
    const char* sampFrame;
    const char* sampCaption;
    const char* vsSamp;
    const char* sampLsb;
    const char* sampHex;
    const char* lblSampReg;
    const char* sampRegCaption;
    const char* lblSampPeriod;
    const char* magFrame;
    const char* magCaption;
    const char* vsMag;
    const char* magLsb;
    const char* magHex;
    const char* magUnits;
    const char* gt;
    const char* lblMagReg;
    const char* magRegCaption;
    const char* lblLsb;
    const char* lblUnits;
};

// The entries are matched to the fields of AlarmNames by position alone. As all of them are
// strings, a swapped pair would compile and only show up as a wrong caption or object name. Alarm
// 1 is at index 0.
const AlarmNames kNames[2] = {
    {"FrmAlmCtrl1",  "ALARM 1 Setup", "FraSource1",  "ALM_CTRL 1", "cmbSource1", "cmdMode1",
     "txtAlmCtrl",   "Label1",        "Label2",      "Label12",    "fraSamp1",   "ALM_SMPL1",
     "vsSamp1",      "txtSamp1Lsb",   "txtSamp1hex", "Label14",    "Alm_Smpl1",  "Label4",
     "frameAlm1mag", "ALM_MAG1",      "vsMag1",      "txtMag1lsb", "txtMag1hex", "txtMag1units",
     "cmdGT1",       "Label13",       "Alm_Mag1",    "Label3",     "LblA1units"},
    {"FrmAlmCtrl2",  "ALARM 2 Setup", "Frame1",      "ALM_CTRL 2", "cmbSource2", "cmdMode2",
     "txtAlmCtrl2",  "Label9",        "Label10",     "Label17",    "fraSamp2",   "ALM_SMPL2",
     "vsSamp2",      "txtSamp2Lsb",   "txtSamp2hex", "Label16",    "Alm_Smpl2",  "Label11",
     "frameAlm2mag", "ALM_MAG2",      "vsMag2",      "txtMag2Lsb", "txtMag2hex", "txtMag2units",
     "cmdGT2",       "Label15",       "Alm_Mag2",    "Label8",     "LblA2units"},
};

// Key codes as the key-up handlers receive them.
constexpr int kKeyEnter = 13;
// Covers left, up, right and down, 37 to 40, as keyUpCode returns them.
bool isArrowKey(int code)
{
    return code >= 37 && code <= 40;
}

// Qt's own values for the characters %, &, ' and ( are also 37 to 40. They lie below Key_0 and so
// become 0 here, which keeps them from being taken for arrow keys.
int keyUpCode(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return kKeyEnter;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Delete:
        return 46;
    default:
        // Digits and letters keep their own codes; any other key has one that means nothing here.
        return key->key() >= Qt::Key_0 && key->key() <= Qt::Key_Z ? key->key() : 0;
    }
}

int wholeNumber(const QString& text)
{
    return toInt32HalfEven(numberIn(text));
}

// The width limit keeps the box narrow beside its scroll bar. The text is set before the caller
// connects any signal, so it starts no handler.
QLineEdit* makeEditBox(const char* name, const char* text, QWidget* parent)
{
    QLineEdit* box = makeBox(name, text, parent, false);
    box->setMaximumWidth(110);
    return box;
}

// A box the window fills and nothing reads.
QLineEdit* makeDisplayBox(const char* name, const char* text, QWidget* parent)
{
    QLineEdit* box = makeEditBox(name, text, parent);
    box->setReadOnly(true);
    return box;
}

int magRegister(int alarm)
{
    return alarm == 1 ? Alm_Mag1 : Alm_Mag2;
}
int sampRegister(int alarm)
{
    return alarm == 1 ? ALM_SMPL1 : ALM_SMPL2;
}
using chip::alarm_source::isSigned;
using chip::alm_ctrl::modeBit;

// The range starts at 0, so the bar holds plain field values without a sign. QScrollBar limits
// setValue to this range and emits valueChanged only when the value differs, which the window's
// handlers count on.
QScrollBar* makeBar(const char* name, int maximum, int pageStep, QWidget* parent)
{
    auto* bar = new TopMaxScrollBar(parent); // the largest value at the top
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(0, maximum);
    bar->setPageStep(pageStep);
    bar->setTracking(false); // a drag counts once, when the thumb is let go
    bar->setMinimumHeight(120);
    return bar;
}

} // namespace

QString SetSourceUnits(int index)
{
    static const char* const kUnits[kAlarmSourceCount] = {"noSrc", "V", "g", "g", "V", "DegC", "Deg", "Deg"};
    // An empty combo box selection has index -1, which must not reach the array. Such an index
    // gives an empty text.
    if (index < 0 || index >= kAlarmSourceCount)
        return {};
    return QString::fromLatin1(kUnits[index]);
}

// Turns a register count into the source's physical unit, or nothing for "Disabled" and unknown
// sources. Acceleration and inclination counts are signed, while supply, auxiliary ADC and
// temperature use the count as it stands. magUnitsToCounts is the way back, so a change to one has
// to be matched in the other.
std::optional<float> magCountsToUnits(const RegTable& table, int source, double counts)
{
    const float n = static_cast<float>(counts);
    // Counts above kSignedMax stand for negative values: kMagnitudeCodes - 1 becomes -1 and
    // kMagnitudeCodes - 100 becomes -100. Only the signed sources below use this reading.
    const float c =
        counts > chip::alm_mag::kSignedMax ? static_cast<float>(counts - chip::alm_mag::kMagnitudeCodes) : n;
    namespace source_ = chip::alarm_source;
    switch (source) {
    case source_::Supply:
        return n * table[Supply].RegScale;
    case source_::Xaccel:
        return c * table[Xaccel_Out].RegScale;
    case source_::Yaccel:
        return c * table[Yaccel_Out].RegScale;
    case source_::AuxAdc:
        return n * table[Aux_ADC].RegScale;
    case source_::Temp:
        return n * table[Temp_Out].RegScale + table[Temp_Out].RegOffset;
    case source_::Xincl:
        return c * table[Xincl_Out].RegScale;
    case source_::Yincl:
        return c * table[Yincl_Out].RegScale;
    default:
        return std::nullopt;
    }
}

// Divides by the scale, rounds to a whole count and limits it to the source's range. With a scale
// of 0.001, a signed source turns 1.5 into 1500 and -1.5 into kMagnitudeCodes - 1500, the code
// that magCountsToUnits reads as -1500.
std::optional<int> magUnitsToCounts(const RegTable& table, int source, double units)
{
    const float u = static_cast<float>(units);
    float q = 0.0f;
    namespace source_ = chip::alarm_source;
    switch (source) {
    case source_::Supply:
        q = u / table[Supply].RegScale;
        break;
    case source_::Xaccel:
    case source_::Yaccel:
        q = u / table[Xaccel_Out].RegScale;
        break; // the X and Y rows share their scale
    case source_::AuxAdc:
        q = u / table[Aux_ADC].RegScale;
        break;
    case source_::Temp:
        // Temperature is the one source with an offset. It has to come off before the division,
        // since the other direction adds it after the multiplication.
        q = (u - table[Temp_Out].RegOffset) / table[Temp_Out].RegScale;
        break;
    case source_::Xincl:
    case source_::Yincl:
        q = u / table[Xincl_Out].RegScale;
        break;
    default:
        return std::nullopt;
    }
    const double c = roundHalfEven(q);
    // An unsigned source has no codes for negative values, so a negative entry becomes 0 and one
    // that is too large becomes the top count.
    if (!isSigned(source))
        return static_cast<int>(std::clamp(c, 0.0, double(kMaxMagnitude)));
    // A value past the 14-bit range must not wrap into one of the other sign.
    const int counts =
        static_cast<int>(std::clamp(c, double(chip::alm_mag::kSignedMin), double(chip::alm_mag::kSignedMax)));
    // Negative counts move to the upper half of the field, so the result is never below 0 and can
    // be given straight to the scroll bar.
    return counts < 0 ? counts + chip::alm_mag::kMagnitudeCodes : counts;
}

// A new window is built for each call and destroyed when exec returns, so nothing typed or
// selected carries over except what is in the registers and the shared Evaluation.
void FrmAlarm::open(Evaluation& eval, QWidget* mainWindow)
{
    FrmAlarm window(eval, mainWindow);
    window.exec();
}

FrmAlarm::FrmAlarm(Evaluation& eval, QWidget* mainWindow) : QDialog(mainWindow), eval_(eval), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("FrmAlarm"));
    setWindowTitle(QStringLiteral("Alarms"));

    auto* alarms = new QHBoxLayout;
    alarms->addWidget(buildAlarm(1));
    alarms->addWidget(buildAlarm(2));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(alarms);
    layout->addWidget(buildOutput());
    // Both boxes exist only once buildAlarm has run for each alarm. Both show the same Alm_Ctrl
    // register, so the code fills the first one and the connection below copies its text to the
    // second.
    txtAlmCtrl_ = controls(1).almCtrl;
    txtAlmCtrl2_ = controls(2).almCtrl;
    connect(txtAlmCtrl_, &QLineEdit::textChanged, this, [this] { txtAlmCtrl_Change(); });

    Form_Load();
}

// Builds the controls of one alarm and stores them in its AlarmControls, through which the
// handlers reach them later. The two alarms differ only in the names taken from kNames. The
// signals are connected at the end, when every control a handler may touch exists.
QWidget* FrmAlarm::buildAlarm(int alarm)
{
    const AlarmNames& n = kNames[alarm - 1];
    AlarmControls& c = controls(alarm);
    auto* frame = makeFrame(n.frame, n.frameCaption, this);
    auto* column = new QVBoxLayout(frame);

    auto* ctrlFrame = makeFrame(n.ctrlFrame, n.ctrlCaption, frame);
    auto* ctrl = new QGridLayout(ctrlFrame);
    c.source = new QComboBox(ctrlFrame);
    c.source->setObjectName(QString::fromLatin1(n.source));
    // The captions given here are placeholders until ReadAlarmSetup sets them from the registers.
    c.mode = makeButton(n.mode, "Fixed Thresh", ctrlFrame);
    c.almCtrl = makeDisplayBox(n.almCtrl, "", ctrlFrame);
    ctrl->addWidget(makeLabel(n.lblSource, "Source", ctrlFrame), 0, 0);
    ctrl->addWidget(c.source, 0, 1);
    ctrl->addWidget(makeLabel(n.lblMode, "Mode", ctrlFrame), 1, 0);
    ctrl->addWidget(c.mode, 1, 1);
    ctrl->addWidget(makeLabel(n.lblAlmCtrl, "Alm_Ctrl", ctrlFrame), 2, 0);
    ctrl->addWidget(c.almCtrl, 2, 1);
    column->addWidget(ctrlFrame);

    auto* sampFrame = makeFrame(n.sampFrame, n.sampCaption, frame);
    auto* samp = new QGridLayout(sampFrame);
    c.samp = makeBar(n.vsSamp, kMaxSamplePeriod, 10, sampFrame);
    c.sampLsb = makeEditBox(n.sampLsb, "0", sampFrame);
    c.sampHex = makeDisplayBox(n.sampHex, "h0", sampFrame);
    samp->addWidget(c.samp, 0, 0, 5, 1);
    samp->addWidget(makeLabel(n.lblSampReg, n.sampRegCaption, sampFrame), 0, 1);
    samp->addWidget(c.sampLsb, 1, 1);
    samp->addWidget(c.sampHex, 2, 1);
    samp->addWidget(makeLabel(n.lblSampPeriod, "Sample Period", sampFrame), 3, 1);
    samp->setRowStretch(4, 1);

    auto* magFrame = makeFrame(n.magFrame, n.magCaption, frame);
    auto* mag = new QGridLayout(magFrame);
    c.mag = makeBar(n.vsMag, kMaxMagnitude, 100, magFrame);
    c.magLsb = makeEditBox(n.magLsb, "", magFrame);
    c.magHex = makeDisplayBox(n.magHex, "", magFrame);
    c.magUnits = makeEditBox(n.magUnits, "0", magFrame);
    c.gt = makeButton(n.gt, "<", magFrame);
    c.units = makeLabel(n.lblUnits, "Units", magFrame);
    mag->addWidget(c.mag, 0, 0, 6, 1);
    mag->addWidget(makeLabel(n.lblMagReg, n.magRegCaption, magFrame), 0, 1, 1, 2);
    mag->addWidget(c.magLsb, 1, 1);
    mag->addWidget(makeLabel(n.lblLsb, "Lsb", magFrame), 1, 2);
    mag->addWidget(c.magHex, 2, 1);
    mag->addWidget(c.magUnits, 3, 1);
    mag->addWidget(c.units, 3, 2);
    mag->addWidget(c.gt, 4, 1);
    mag->setRowStretch(5, 1);

    auto* registers = new QHBoxLayout;
    registers->addWidget(sampFrame);
    registers->addWidget(magFrame, 1);
    column->addLayout(registers);

    // The activated signal comes from a choice by the user and not from setCurrentIndex. With
    // currentIndexChanged instead, each setup read that moves the list would write Alm_Ctrl and
    // start another read.
    connect(c.source, &QComboBox::activated, this, [this, alarm] { sourceClick(alarm); });
    connect(c.mode, &QPushButton::clicked, this, [this, alarm] { modeClick(alarm); });
    connect(c.samp, &QScrollBar::valueChanged, this, [this, alarm] { sampChange(alarm); });
    connect(c.gt, &QPushButton::clicked, this, [this, alarm] { directionClick(alarm); });
    connect(c.mag, &QScrollBar::valueChanged, this, [this, alarm] { magChange(alarm); });
    connect(c.magUnits, &QLineEdit::textChanged, this, [this, alarm] { unitsChange(alarm); });
    // The window needs to see key releases in these three boxes, and also the loss of focus in the
    // units box. eventFilter sorts out which box an event belongs to.
    for (QLineEdit* box : {c.sampLsb, c.magLsb, c.magUnits})
        box->installEventFilter(this);
    return frame;
}

QWidget* FrmAlarm::buildOutput()
{
    auto* frame = makeFrame("FraAlmOutCtrl", "Alarm DIO", this);
    auto* row = new QHBoxLayout(frame);
    // These first captions are replaced when the window is shown. The click handlers compare with
    // the exact texts set by ReadAlarmSetup, such as "DIO-0", so a caption changed there must be
    // changed in the handlers too.
    cmdAlarmOut_ = makeButton("cmdAlarmOut", "Disabled", frame);
    cmdAlarmPolarity_ = makeButton("cmdAlarmPolarity", "Active Low", frame);
    cmdAlarmPin_ = makeButton("cmdAlarmPin", "DIO0", frame);
    row->addWidget(makeLabel("Label5", "State", frame));
    row->addWidget(cmdAlarmOut_);
    row->addSpacing(16);
    row->addWidget(makeLabel("Label6", "Polarity", frame));
    row->addWidget(cmdAlarmPolarity_);
    row->addSpacing(16);
    row->addWidget(makeLabel("Label7", "Pin Select", frame));
    row->addWidget(cmdAlarmPin_);
    row->addStretch(1);
    connect(cmdAlarmOut_, &QPushButton::clicked, this, [this] { cmdAlarmOut_Click(); });
    connect(cmdAlarmPolarity_, &QPushButton::clicked, this, [this] { cmdAlarmPolarity_Click(); });
    connect(cmdAlarmPin_, &QPushButton::clicked, this, [this] { cmdAlarmPin_Click(); });
    return frame;
}

// ---- Load and activation ------------------------------------------------------------------------

void FrmAlarm::Form_Load()
{
    if (mainWindow_ != nullptr)
        move(mainWindow_->pos());
    // The lists are filled before any read, because setCurrentIndex can select only entries that
    // exist. The first entry added becomes current, so a new window starts at "Disabled".
    for (int alarm : {1, 2}) {
        QComboBox* list = controls(alarm).source;
        list->clear();
        for (const char* entry : kSources)
            list->addItem(QString::fromLatin1(entry));
    }
    // The bars start at 0, and setting 0 again emits no signal. If the chip holds a period of 0,
    // sampChange does not run, and these texts are what the user sees.
    for (int alarm : {1, 2}) {
        controls(alarm).sampHex->setText(QStringLiteral("h0"));
        controls(alarm).sampLsb->setText(QStringLiteral("0"));
    }
}

// DioUsage is refreshed after the setup read, and mayTakePin relies on it later to tell who owns a
// pin.
void FrmAlarm::Form_Activate()
{
    ReadAlarmSetup();
    eval_.dio.ReadDioUsage(eval_.regs);
}

void FrmAlarm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show made by the program reads the chip. A restore by the window system leaves the
    // displayed values alone.
    if (!event->spontaneous())
        Form_Activate();
}

// Watches the edit boxes without consuming anything: each event goes on to the base class, so
// normal editing still works. Leaving the units box swaps the typed text for the exact value of
// the count.
bool FrmAlarm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        for (int alarm : {1, 2})
            if (watched == controls(alarm).magUnits)
                refreshTypedUnits(alarm);
    }
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key sends repeated releases. They are skipped, so the registers are written once,
        // when the key is really let go.
        if (!key->isAutoRepeat()) {
            const int code = keyUpCode(key);
            for (int alarm : {1, 2}) {
                const AlarmControls& c = controls(alarm);
                if (watched == c.sampLsb)
                    sampKeyUp(alarm, code);
                else if (watched == c.magLsb)
                    magKeyUp(alarm, code);
                else if (watched == c.magUnits)
                    unitsKeyUp(alarm, code);
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- The setup read -----------------------------------------------------------------------------

void FrmAlarm::ReadAlarmSetup()
{
    RegisterAccess& regs = eval_.regs;
    for (int alarm : {1, 2}) {
        AlarmControls& c = controls(alarm);
        regs.ReadReg(magRegister(alarm));
        // The word is copied because moving the bar below ends in another ReadReg, which
        // overwrites RegData.
        const std::int32_t word = regs.RegData;
        c.magLsb->setText(QString::number(word & kMaxMagnitude));
        c.magHex->setText(hexText(word));
        // The direction caption must be set before the bar moves: magChange builds its register
        // word from this caption and would otherwise write back the old direction.
        c.gt->setText((word & kDirectionBit) ? QStringLiteral(">") : QStringLiteral("<"));
        c.mag->setValue(wholeNumber(c.magLsb->text()));
    }
    for (int alarm : {1, 2}) {
        regs.ReadReg(sampRegister(alarm));
        controls(alarm).samp->setValue(toInt32HalfEven(regs.RegValue));
    }

    regs.ReadReg(Alm_Ctrl);
    const std::int32_t word = toInt32HalfEven(regs.RegValue);
    // The click handlers change single bits of this shared word, so it must hold what the chip has
    // now. A stale copy would undo the other settings at the next write.
    eval_.dio.AlmCtrlWord = word;
    eval_.dio.markAlarm(word);
    txtAlmCtrl_->setText(hexText(word));

    for (int alarm : {1, 2}) {
        AlarmControls& c = controls(alarm);
        c.mode->setText((word & modeBit(alarm)) ? QStringLiteral("Rate of Change") : QStringLiteral("Fixed Thresh"));
    }
    for (int alarm : {1, 2}) {
        AlarmControls& c = controls(alarm);
        const int source = chip::alm_ctrl::source(word, alarm);
        alarmSource(alarm) = source;
        c.source->setCurrentIndex(source); // from code: the list's click handler does not run
        c.units->setText(SetSourceUnits(source));
        // The units are converted again here, since magChange may have run above while the list
        // still showed the previous source. ScaleMagBits takes the source from the list, so the
        // index has to be set first.
        c.magUnits->setText(ScaleMagBits(alarm, numberIn(c.magLsb->text())));
    }
    cmdAlarmOut_->setText((word & kOutputEnable) ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    cmdAlarmPolarity_->setText((word & kOutputActiveHigh) ? QStringLiteral("Active High")
                                                          : QStringLiteral("Active Low"));
    cmdAlarmPin_->setText((word & kOutputPinDio1) ? QStringLiteral("DIO-1") : QStringLiteral("DIO-0"));
}

// Gives eight decimals in the unit of the source selected in the list, or an empty text for
// "Disabled" and for no selection.
QString FrmAlarm::ScaleMagBits(int alarm, double counts) const
{
    const int source = controls(alarm).source->currentIndex();
    const std::optional<float> value = magCountsToUnits(eval_.regTable, source, counts);
    if (!value)
        return {};
    return QString::fromStdString(formatFixed(*value, 8, decimalSeparator()));
}

// ---- Alm_Ctrl -----------------------------------------------------------------------------------

void FrmAlarm::writeAlmCtrl()
{
    eval_.regs.WriteReg(Alm_Ctrl, eval_.dio.AlmCtrlWord);
    eval_.delay.Delay(kAlmWritePauseMs);
    ReadAlarmSetup();
}

void FrmAlarm::sourceClick(int alarm)
{
    AlarmControls& c = controls(alarm);
    const int source = c.source->currentIndex();
    if (source < 0)
        return;
    // The stored source and the list index are kept equal here and in ReadAlarmSetup: unitsKeyUp
    // converts with the first, ScaleMagBits with the second.
    alarmSource(alarm) = source;
    c.units->setText(SetSourceUnits(source));
    c.magUnits->setText(ScaleMagBits(alarm, numberIn(c.magLsb->text())));
    // The source field and the mode bit above it: a new source starts at fixed threshold.
    std::int32_t& word = eval_.dio.AlmCtrlWord;
    word = chip::alm_ctrl::withSource(word, alarm, source);
    writeAlmCtrl();
}

// Takes a fresh word from the chip before flipping one alarm's mode bit, so the other alarm's
// fields and the output bits are written back as the chip has them. The caption decides the
// direction of the flip.
void FrmAlarm::modeClick(int alarm)
{
    eval_.regs.ReadReg(Alm_Ctrl);
    std::int32_t& word = eval_.dio.AlmCtrlWord;
    word = eval_.regs.RegData;
    eval_.dio.markAlarm(word);
    QPushButton* button = controls(alarm).mode;
    if (button->text() == QLatin1String("Fixed Thresh")) {
        word |= modeBit(alarm);
        button->setText(QStringLiteral("Rate of Change"));
    } else {
        word &= ~modeBit(alarm);
        button->setText(QStringLiteral("Fixed Thresh"));
    }
    writeAlmCtrl();
}

// Tells whether the alarm output may use DIO pin 0 or 1. Msc_Ctrl ownership is a refusal, GPIO
// ownership is put to the user, and any other state is accepted. The moving flag changes only the
// wording of the messages. Callers ask before they alter AlmCtrlWord, so a refusal leaves nothing
// to undo.
bool FrmAlarm::mayTakePin(int pin, bool moving)
{
    const std::int16_t owner = eval_.dio.DioUsage[static_cast<std::size_t>(pin)];
    UserInterface& ui = eval_.ui;
    const std::string dio = "Dio" + std::to_string(pin);
    if (owner == DioOwnership::kMsc) {
        ui.message(
            moving ? dio + " pin is already in use by Msc_Ctrl.. \nPlease disable Msc_Ctrl first"
                   : "Dio pin is already in use by Msc_Ctrl.. \nPlease disable Msc_Ctrl in the GPIO/MSC menu first");
        return false;
    }
    if (owner == DioOwnership::kGpio) {
        const std::string question = moving ? dio + " Pin is already in use by GPIO..\nOk to Override?"
                                            : "Dio Pin is already in use by GPIO.. OK to override";
        return ui.message(question, kProgramTitle, UserInterface::Buttons::YesNo) == UserInterface::Answer::Yes;
    }
    return true;
}

void FrmAlarm::cmdAlarmOut_Click()
{
    std::int32_t& word = eval_.dio.AlmCtrlWord;
    if (cmdAlarmOut_->text() == QLatin1String("Disabled")) {
        // The pin matters only when the output is being switched on. Switching it off claims
        // nothing and needs no check.
        const int pin = cmdAlarmPin_->text() == QLatin1String("DIO-0") ? 0 : 1;
        if (!mayTakePin(pin, false))
            return;
        word |= kOutputEnable;
    } else {
        word &= ~kOutputEnable;
    }
    writeAlmCtrl();
}

// Switches between the two pins and checks the one being moved to: from "DIO-0" that is pin 1.
// While the output is disabled the pin is not claimed, so the check waits until cmdAlarmOut_Click
// enables it.
void FrmAlarm::cmdAlarmPin_Click()
{
    std::int32_t& word = eval_.dio.AlmCtrlWord;
    const bool enabled = cmdAlarmOut_->text() == QLatin1String("Enabled");
    if (cmdAlarmPin_->text() == QLatin1String("DIO-0")) {
        if (enabled && !mayTakePin(1, true))
            return;
        word |= kOutputPinDio1;
    } else {
        if (enabled && !mayTakePin(0, true))
            return;
        word &= ~kOutputPinDio1;
    }
    writeAlmCtrl();
}

void FrmAlarm::cmdAlarmPolarity_Click()
{
    std::int32_t& word = eval_.dio.AlmCtrlWord;
    if (cmdAlarmPolarity_->text() == QLatin1String("Active Low"))
        word |= kOutputActiveHigh;
    else
        word &= ~kOutputActiveHigh;
    writeAlmCtrl();
}

void FrmAlarm::txtAlmCtrl_Change()
{
    txtAlmCtrl2_->setText(txtAlmCtrl_->text());
}

// ---- Sample periods -----------------------------------------------------------------------------

void FrmAlarm::sampChange(int alarm)
{
    AlarmControls& c = controls(alarm);
    RegisterAccess& regs = eval_.regs;
    regs.WriteReg(sampRegister(alarm), c.samp->value());
    eval_.delay.Delay(kAlmWritePauseMs);
    regs.ReadReg(sampRegister(alarm));
    const int value = toInt32HalfEven(regs.RegValue);
    c.sampLsb->setText(QString::number(value));
    c.sampHex->setText(hexText(value));
}

void FrmAlarm::sampKeyUp(int alarm, int keyCode)
{
    AlarmControls& c = controls(alarm);
    // An emptied box counts as 0, and this happens before the key is looked at.
    if (c.sampLsb->text().isEmpty())
        c.sampLsb->setText(QStringLiteral("0"));
    if (keyCode == kKeyEnter || isArrowKey(keyCode))
        return;
    if (!isNumberText(c.sampLsb->text()))
        return;
    double v = numberIn(c.sampLsb->text());
    const double limited = std::clamp(v, 0.0, double(kMaxSamplePeriod));
    // The box is rewritten only when the entry was out of range, for example -5 becoming 0.
    // Otherwise the text and the cursor stay as they are while the user types.
    if (limited != v) {
        v = limited;
        c.sampLsb->setText(QString::number(static_cast<int>(v)));
    }
    // There is no write here: moving the bar runs sampChange, which does it. An entry equal to the
    // bar's value writes nothing.
    c.samp->setValue(toInt32HalfEven(v));
}

// ---- Magnitudes ---------------------------------------------------------------------------------

std::int32_t FrmAlarm::magWord(int alarm, int counts) const
{
    return controls(alarm).gt->text() == QLatin1String(">") ? (counts | kDirectionBit)
                                                            : (counts & chip::alm_mag::kWithoutDirection);
}

void FrmAlarm::directionClick(int alarm)
{
    AlarmControls& c = controls(alarm);
    // A count pasted past its field is held inside it, so the write keeps bit 14 clear.
    const int n = std::clamp(wholeNumber(c.magLsb->text()), 0, kMaxMagnitude);
    std::int32_t value = 0;
    // The caption still shows the old direction at this point, so ">" leads to a word with the bit
    // cleared and "<" to one with the bit set. The count itself stays the same.
    if (c.gt->text() == QLatin1String(">")) {
        value = n & chip::alm_mag::kWithoutDirection;
        c.gt->setText(QStringLiteral("<"));
    } else {
        value = n | kDirectionBit;
        c.gt->setText(QStringLiteral(">"));
    }
    RegisterAccess& regs = eval_.regs;
    regs.WriteReg(magRegister(alarm), value);
    eval_.delay.Delay(kAlmWritePauseMs);
    if (alarm == 1) {
        regs.ReadReg(Alm_Mag1);
        c.magHex->setText(hexText(toInt32HalfEven(regs.RegValue)));
    } else {
        ReadAlarmSetup();
    }
}

// Writes the count with the current direction and then updates the count, hex and units texts.
// While unitsKeyUp holds keepTypedUnits_, the units text is left alone and only marked as stale,
// so that refreshTypedUnits can catch up later.
void FrmAlarm::magChange(int alarm)
{
    AlarmControls& c = controls(alarm);
    RegisterAccess& regs = eval_.regs;
    const int v = c.mag->value();
    regs.WriteReg(magRegister(alarm), magWord(alarm, v));
    eval_.delay.Delay(kAlmWritePauseMs);
    regs.ReadReg(magRegister(alarm));
    c.magLsb->setText(QString::number(v));
    // The mask removes the direction bit, so the hex box shows the count alone.
    c.magHex->setText(hexText(regs.RegData & kMaxMagnitude));
    if (keepTypedUnits_)
        unitsStale_[static_cast<std::size_t>(alarm - 1)] = true;
    else
        c.magUnits->setText(ScaleMagBits(alarm, v));
}

// Runs when the units box loses focus or Enter is pressed. Without a pending mark it does nothing,
// so merely passing through the box does not alter its text.
void FrmAlarm::refreshTypedUnits(int alarm)
{
    bool& stale = unitsStale_[static_cast<std::size_t>(alarm - 1)];
    if (!stale)
        return;
    stale = false;
    AlarmControls& c = controls(alarm);
    c.magUnits->setText(ScaleMagBits(alarm, c.mag->value()));
}

void FrmAlarm::magKeyUp(int alarm, int keyCode)
{
    AlarmControls& c = controls(alarm);
    if (keyCode == kKeyEnter)
        return;
    if (c.magLsb->text().isEmpty())
        c.magUnits->setText(QStringLiteral("0"));
    if (isArrowKey(keyCode))
        return;
    if (!isNumberText(c.magLsb->text()))
        c.magLsb->setText(QStringLiteral("0"));
    const double n = numberIn(c.magLsb->text());
    if (n < 0)
        c.magLsb->setText(QStringLiteral("0"));
    if (n > kMaxMagnitude)
        c.magLsb->setText(QString::number(kMaxMagnitude));
    // The text is read again because the steps above may have corrected it: an entry of 20000 has
    // become 16383 by now, and one of -3 has become 0.
    const int counts = std::clamp(wholeNumber(c.magLsb->text()), 0, kMaxMagnitude);
    c.mag->setValue(counts);
    // Moving the bar writes the register only if the count differs from the bar's value. This
    // write makes sure the typed count is sent in either case.
    eval_.regs.WriteReg(magRegister(alarm), magWord(alarm, counts));
    eval_.delay.Delay(kAlmWritePauseMs);
}

void FrmAlarm::unitsChange(int alarm)
{
    AlarmControls& c = controls(alarm);
    // A text that is not a number gives way to the value of the present count. Setting it calls
    // this handler again, but the second pass would set the same text, and QLineEdit sends no
    // signal for an unchanged text, so the calls end there.
    if (!isNumberText(c.magUnits->text()))
        c.magUnits->setText(ScaleMagBits(alarm, numberIn(c.magLsb->text())));
}

// Turns the typed value into a count and moves the magnitude bar, which writes the register
// through magChange. Enter converts nothing; it only replaces the typed text with the value of the
// count already set.
void FrmAlarm::unitsKeyUp(int alarm, int keyCode)
{
    AlarmControls& c = controls(alarm);
    if (keyCode == kKeyEnter) {
        refreshTypedUnits(alarm);
        return;
    }
    if (c.magUnits->text().isEmpty())
        c.magUnits->setText(QStringLiteral("0"));
    if (isArrowKey(keyCode))
        return;
    if (!isNumberText(c.magUnits->text()))
        return;
    const auto u = static_cast<float>(std::clamp(numberIn(c.magUnits->text()), kTypedUnitsMin, kTypedUnitsMax));
    const std::optional<int> counts = magUnitsToCounts(eval_.regTable, alarmSource(alarm), u);
    if (!counts)
        return; // "Disabled": there is nothing to convert to
    // While the user is still typing in the box, the box keeps what is typed: rewriting it at
    // each key would turn "0.5" into "0.00000000" after its first digit. The count's own value
    // replaces the text once the box is left or Enter is pressed.
    keepTypedUnits_ = c.magUnits->hasFocus();
    c.mag->setValue(*counts);
    // setValue calls magChange before it returns, so the flag has to be set before it and dropped
    // right after. Left on, it would keep later drags of the bar from updating the units text.
    keepTypedUnits_ = false;
}

} // namespace clinora
