// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/frm_gpio_misc.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <string>

#include "chip/control_registers.h"
#include "evaluation/evaluation.h"
#include "widgets/controls.h"

namespace clinora {

namespace {

// Lets the user switch single bits of two chip registers from a modal dialog: one for the two DIO
// pins, one for the data-ready output. A click takes the present state from a button's caption,
// changes one bit of the working copy kept in eval_.dio and writes the whole word. After a pause
// it recomputes pin ownership and reads the register back, which replaces both the working copy
// and the captions with what was read. Showing the window has to run the same reads first, because
// captions, working copies and ownership marks are the starting point of the click handlers.
constexpr float kLevelPauseMs = 50.0f;
constexpr float kDirectionPauseMs = 150.0f;
constexpr float kMscPauseMs = 150.0f;

// Msc_Ctrl: the data-ready output's pin, polarity and enable; the register has nine bits, so
// clearing one keeps the self-test bit.
constexpr std::int32_t kLineDio1 = chip::dio_output::kPinDio1;
constexpr std::int32_t kActiveHigh = chip::dio_output::kActiveHigh;
constexpr std::int32_t kDataReadyOn = chip::dio_output::kEnable;
// Used when a bit is cleared: ANDing with kMscField & ~bit removes that bit and anything outside
// the field. Setting a bit with |= leaves the rest of the word as it was.
constexpr std::int32_t kMscField = chip::msc_ctrl::kImplemented;

// Gpio_Ctrl: the direction (output when set) and level of each DIO pin.
using chip::gpio_ctrl::directionBit;
using chip::gpio_ctrl::levelBit;

// The window's buttons are wide enough for their longest caption.
QPushButton* wideButton(const char* name, const char* caption, QWidget* parent)
{
    QPushButton* button = makeButton(name, caption, parent);
    button->setMinimumWidth(90);
    return button;
}

QLineEdit* makeDisplayBox(const char* name, const char* text, QWidget* parent)
{
    QLineEdit* box = makeBox(name, text, parent, true);
    box->setMaximumWidth(90);
    return box;
}

} // namespace

// Without a main window there is no parent to keep the dialog, so it lives on the stack for one
// run. Otherwise the dialog stays a child of the main window between openings, and its unloaded
// flag decides after exec() whether it is kept.
void frmGpioMisc::open(Evaluation& eval, QWidget* mainWindow)
{
    if (mainWindow == nullptr) {
        frmGpioMisc window(eval, nullptr);
        window.exec();
        return;
    }
    // The empty name matches any object name, so the type alone selects the window; the search
    // stays among direct children.
    auto* window = mainWindow->findChild<frmGpioMisc*>(QString(), Qt::FindDirectChildrenOnly);
    if (window == nullptr)
        window = new frmGpioMisc(eval, mainWindow);
    window->exec();
    // exec() has returned by now, so the dialog is no longer inside its own event loop when it is
    // deleted. The next opening then finds no child and builds a new one.
    if (window->unloaded())
        delete window;
}

frmGpioMisc::frmGpioMisc(Evaluation& eval, QWidget* mainWindow)
    : QDialog(mainWindow), eval_(eval), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("frmGpioMisc"));
    setWindowTitle(QStringLiteral("GPIO & Misc Ctrl"));

    auto* gpio = new QGroupBox(QStringLiteral("GPIO_CTRL"), this);
    gpio->setObjectName(QStringLiteral("frameGpio"));
    auto* g = new QGridLayout(gpio);
    txtGpioCtrl_ = makeDisplayBox("txtGpioCtrl", "GpioCtrl", gpio);
    // The array index is the DIO number, so pin 1 gives the object names CmdDir1 and CmdDat1. The
    // captions are only starting text; the reads done on showing replace them.
    for (int pin : {0, 1}) {
        const std::string n = std::to_string(pin);
        cmdDir_[pin] = wideButton(("CmdDir" + n).c_str(), "Input", gpio);
        cmdDat_[pin] = wideButton(("CmdDat" + n).c_str(), "Low", gpio);
    }
    auto* heading = makeLabel("Label1", "DIO1          DIO0", gpio);
    heading->setAlignment(Qt::AlignCenter);
    g->addWidget(makeLabel("Label4", "GPIO_Ctrl", gpio), 0, 0);
    g->addWidget(txtGpioCtrl_, 0, 1);
    g->addWidget(heading, 1, 1, 1, 2);
    g->addWidget(makeLabel("Label2", "Direction", gpio), 2, 0);
    g->addWidget(cmdDir_[1], 2, 1); // DIO1 on the left, DIO0 on the right
    g->addWidget(cmdDir_[0], 2, 2);
    g->addWidget(makeLabel("Label3", "State", gpio), 3, 0);
    g->addWidget(cmdDat_[1], 3, 1);
    g->addWidget(cmdDat_[0], 3, 2);

    auto* msc = new QGroupBox(QStringLiteral("MSC_CTRL"), this);
    msc->setObjectName(QStringLiteral("frameMiscCtrl"));
    auto* m = new QGridLayout(msc);
    txtMscCtrl_ = makeDisplayBox("txtMscCtrl", "MscCtrl", msc);
    cmdDatRdy_ = wideButton("CmdDatRdy", "Disabled", msc);
    cmdCtrlPlry_ = wideButton("CmdCtrlPlry", "Active Low", msc);
    cmdCtrlLn_ = wideButton("CmdCtrlLn", "DIO0", msc);
    m->addWidget(makeLabel("Label8", "MSC_Ctrl", msc), 0, 0);
    m->addWidget(txtMscCtrl_, 0, 1);
    m->addWidget(makeLabel("Label5", "Output", msc), 1, 0);
    m->addWidget(cmdDatRdy_, 1, 1);
    m->addWidget(makeLabel("Label6", "Polarity", msc), 2, 0);
    m->addWidget(cmdCtrlPlry_, 2, 1);
    m->addWidget(makeLabel("Label7", "Line Select", msc), 3, 0);
    m->addWidget(cmdCtrlLn_, 3, 1);

    auto* cmdClose = wideButton("cmdClose", "Close", this);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    auto* frames = new QHBoxLayout;
    frames->addWidget(gpio);
    frames->addWidget(msc);
    layout->addLayout(frames);
    layout->addLayout(bottom);

    connect(cmdDat_[0], &QPushButton::clicked, this, [this] { CmdDat0_Click(); });
    connect(cmdDat_[1], &QPushButton::clicked, this, [this] { CmdDat1_Click(); });
    connect(cmdDir_[0], &QPushButton::clicked, this, [this] { CmdDir0_Click(); });
    connect(cmdDir_[1], &QPushButton::clicked, this, [this] { CmdDir1_Click(); });
    connect(cmdDatRdy_, &QPushButton::clicked, this, [this] { CmdDatRdy_Click(); });
    connect(cmdCtrlPlry_, &QPushButton::clicked, this, [this] { CmdCtrlPlry_Click(); });
    connect(cmdCtrlLn_, &QPushButton::clicked, this, [this] { CmdCtrlLn_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });

    Form_Load();
}

void frmGpioMisc::Form_Load()
{
    // Runs from the constructor and not on each show, which is why a window that was merely hidden
    // comes back where the user left it.
    if (mainWindow_ != nullptr)
        move(mainWindow_->pos());
}

void frmGpioMisc::Form_Activate()
{
    // Ownership is recomputed before the two reads, because each read then adds its own marks
    // through markGpio or markMsc to the fresh result.
    refreshOwnership();
    ReadGpioCtrl();
    ReadMscCtrl();
}

void frmGpioMisc::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window. Skipping them limits the register reads to shows made by the program, such as
    // exec().
    if (!event->spontaneous())
        Form_Activate();
}

void frmGpioMisc::closeEvent(QCloseEvent* event)
{
    // Set before the base class handles the close, so the flag already stands when exec() returns
    // to open().
    unloaded_ = true;
    QDialog::closeEvent(event);
}

void frmGpioMisc::cmdClose_Click()
{
    // Hiding a dialog ends its exec(). unloaded_ stays false on this path, so open() keeps the
    // object.
    hide();
}

// ---- Reading back -------------------------------------------------------------------------------

void frmGpioMisc::refreshOwnership()
{
    // A pin that a function has let go is free again at once, not only after the Alarms window's
    // next opening.
    eval_.dio.ReadDioUsage(eval_.regs);
}

void frmGpioMisc::ReadGpioCtrl()
{
    eval_.regs.ReadReg(Gpio_Ctrl);
    // ReadReg leaves its result in the shared RegData, which the next register read replaces, so
    // the word is copied out at once.
    const std::int32_t word = eval_.regs.RegData;
    eval_.dio.GpioCtrlWord = word;
    eval_.dio.markGpio(word);
    for (int pin : {0, 1}) {
        // Direction and level are decoded independently. A word with only directionBit(1) and
        // levelBit(1) set shows DIO1 as "Output" and "High", and DIO0 as "Input" and "Low".
        cmdDir_[pin]->setText((word & directionBit(pin)) ? QStringLiteral("Output") : QStringLiteral("Input"));
        cmdDat_[pin]->setText((word & levelBit(pin)) ? QStringLiteral("High") : QStringLiteral("Low"));
    }
    txtGpioCtrl_->setText(hexText(word));
}

void frmGpioMisc::ReadMscCtrl()
{
    eval_.regs.ReadReg(Msc_Ctrl);
    const std::int32_t word = eval_.regs.RegData;
    eval_.dio.MscCtrlWord = word;
    eval_.dio.markMsc(word);
    // These exact captions matter: the click handlers compare against them to learn the present
    // state, so a changed wording here must be changed there too.
    cmdCtrlLn_->setText((word & kLineDio1) ? QStringLiteral("DIO-1") : QStringLiteral("DIO-0"));
    cmdCtrlPlry_->setText((word & kActiveHigh) ? QStringLiteral("Active High") : QStringLiteral("Active Low"));
    cmdDatRdy_->setText((word & kDataReadyOn) ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    txtMscCtrl_->setText(hexText(word));
}

// Sends the working copy, so callers must have changed GpioCtrlWord first. The pause comes before
// the read-back to give the write time to take effect; level changes pass 50 ms and direction
// changes 150 ms.
void frmGpioMisc::writeGpio(float pauseMs)
{
    eval_.regs.WriteReg(Gpio_Ctrl, eval_.dio.GpioCtrlWord);
    eval_.delay.Delay(pauseMs);
    refreshOwnership();
    ReadGpioCtrl();
}

void frmGpioMisc::writeMsc()
{
    eval_.regs.WriteReg(Msc_Ctrl, eval_.dio.MscCtrlWord);
    eval_.delay.Delay(kMscPauseMs);
    refreshOwnership();
    ReadMscCtrl();
}

// ---- GPIO ---------------------------------------------------------------------------------------

void frmGpioMisc::levelClick(int pin)
{
    // The level is written whatever the pin's direction and whoever owns the pin.
    std::int32_t& word = eval_.dio.GpioCtrlWord;
    // The caption stands for the current level. The new caption set here is provisional, since
    // writeGpio ends by setting it again from the register.
    if (cmdDat_[pin]->text() == QLatin1String("Low")) {
        cmdDat_[pin]->setText(QStringLiteral("High"));
        word |= levelBit(pin);
    } else {
        cmdDat_[pin]->setText(QStringLiteral("Low"));
        word &= ~levelBit(pin);
    }
    writeGpio(kLevelPauseMs);
}

void frmGpioMisc::directionClick(int pin)
{
    // A reference, so the bit changed below lands directly in the working copy that writeGpio
    // sends.
    std::int32_t& word = eval_.dio.GpioCtrlWord;
    if (cmdDir_[pin]->text() == QLatin1String("Input")) {
        // Only the change from input to output asks who owns the pin; going back to input is not
        // refused. Both refusals return before the caption or the word is touched.
        const std::int16_t owner = eval_.dio.DioUsage[static_cast<std::size_t>(pin)];
        if (owner == DioOwnership::kMsc) {
            // The std::string in one branch makes the whole conditional a std::string, which the +
            // after it needs; two plain literals could not be joined that way.
            eval_.ui.message((pin == 0 ? "DIO 0" : std::string("DIO 1")) +
                             " is already in use by MSC_CTRL\nPlease disable the MSC_CTRL output first.");
            return;
        }
        if (owner == DioOwnership::kAlarm) {
            eval_.ui.message(
                "Dio" + std::to_string(pin) +
                " is already in use by ALM_CTRL\nPlease use the Alarms menu to disable the alarm DIO first");
            return;
        }
        cmdDir_[pin]->setText(QStringLiteral("Output"));
        word |= directionBit(pin);
    } else {
        cmdDir_[pin]->setText(QStringLiteral("Input"));
        word &= ~directionBit(pin);
    }
    writeGpio(kDirectionPauseMs);
}

// ---- Data-ready output ---------------------------------------------------------------------------

bool frmGpioMisc::mayTakeLine(int pin, bool moving)
{
    // A pin that is free, or already held by the data-ready output itself, is granted without a
    // question. `moving` only picks the wording: false when the output is being switched on, true
    // when an enabled output changes pins.
    const std::int16_t owner = eval_.dio.DioUsage[static_cast<std::size_t>(pin)];
    std::string first;
    if (owner == DioOwnership::kGpio)
        first = !moving    ? "Dio Pin is already in use by GPIO.."
                : pin == 1 ? "Dio 1 Pin is already in use by GPIO_CTRL.."
                           : "Dio0 Pin is already in use by GPIO_CTRL..";
    else if (owner == DioOwnership::kAlarm)
        first = !moving    ? "Dio Pin is already in use by ALM_CTRL"
                : pin == 1 ? "Dio1 Pin is already in use by ALM_CTRL.."
                           : "Dio0 Pin is already in use by ALM_CTRL";
    else
        return true;
    // Any answer but Yes refuses. A Yes changes nothing for the other function here; it only lets
    // the caller go on with its own Msc_Ctrl write.
    return eval_.ui.message(first + "\nOk to Override?", kProgramTitle, UserInterface::Buttons::YesNo) ==
           UserInterface::Answer::Yes;
}

void frmGpioMisc::CmdDatRdy_Click()
{
    std::int32_t& word = eval_.dio.MscCtrlWord;
    if (cmdDatRdy_->text() == QLatin1String("Disabled")) {
        // The ownership question concerns the pin now shown as selected: "DIO-0" gives 0, any
        // other caption 1. Switching the output off takes no pin, so that branch does not ask.
        const int line = cmdCtrlLn_->text() == QLatin1String("DIO-0") ? 0 : 1;
        if (!mayTakeLine(line, false))
            return;
        cmdDatRdy_->setText(QStringLiteral("Enabled"));
        word |= kDataReadyOn;
    } else {
        cmdDatRdy_->setText(QStringLiteral("Disabled"));
        word &= kMscField & ~kDataReadyOn;
    }
    writeMsc();
}

void frmGpioMisc::CmdCtrlPlry_Click()
{
    // Polarity does not change which pin is driven, so no ownership check is made here.
    std::int32_t& word = eval_.dio.MscCtrlWord;
    if (cmdCtrlPlry_->text() == QLatin1String("Active Low")) {
        cmdCtrlPlry_->setText(QStringLiteral("Active High"));
        word |= kActiveHigh;
    } else {
        cmdCtrlPlry_->setText(QStringLiteral("Active Low"));
        word &= kMscField & ~kActiveHigh;
    }
    writeMsc();
}

void frmGpioMisc::CmdCtrlLn_Click()
{
    std::int32_t& word = eval_.dio.MscCtrlWord;
    // While the output is disabled it occupies no pin, so the selection may move freely;
    // CmdDatRdy_Click asks once it is switched on. When enabled, the question is about the
    // destination pin, and a refusal leaves caption and word unchanged.
    const bool enabled = cmdDatRdy_->text() == QLatin1String("Enabled");
    if (cmdCtrlLn_->text() == QLatin1String("DIO-0")) {
        if (enabled && !mayTakeLine(1, true))
            return;
        cmdCtrlLn_->setText(QStringLiteral("DIO-1"));
        word |= kLineDio1;
    } else {
        if (enabled && !mayTakeLine(0, true))
            return;
        cmdCtrlLn_->setText(QStringLiteral("DIO-0"));
        word &= kMscField & ~kLineDio1;
    }
    writeMsc();
}

} // namespace clinora
