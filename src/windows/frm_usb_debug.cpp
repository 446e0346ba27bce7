// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/frm_usb_debug.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "evaluation/evaluation.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"

namespace clinora {

namespace {

constexpr int kNoneOption = 4;
constexpr int kEnterKey = 13;
constexpr const char* kNoCard = "Please Select a Buffer first";

template <class W>
W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

// A number typed by the user: its leading number, halves to even, kept within [lo, hi].
int clampedWhole(const QString& text, int lo, int hi)
{
    const double v = roundHalfEven(numberIn(text));
    return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

} // namespace

frmUSBdebug::frmUSBdebug(Evaluation& eval, QWidget* mainWindow, QWidget* parent)
    : QDialog(parent), eval_(eval), mainWindow_(mainWindow), slots_(this, CardSlotTable::Columns{true, true})
{
    setObjectName(QStringLiteral("frmUSBdebug"));
    setWindowTitle(QStringLiteral("USB SPI Card Setup"));

    auto* cmdExit = named(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("cmdExit"));
    auto* left = new QVBoxLayout;
    left->addWidget(slots_.frame());
    left->addWidget(buildManual());
    auto* right = new QVBoxLayout;
    right->addWidget(buildSetup());
    right->addStretch();
    right->addWidget(cmdExit, 0, Qt::AlignRight);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right);

    connect(slots_.searchButton(), &QPushButton::clicked, this, [this] { cmdFindEzUsb_Click(); });
    for (int k = 0; k <= kNoneOption; ++k)
        connect(slots_.option(k), &QRadioButton::clicked, this, [this, k] { optUsbPort_Click(k); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });

    // Enter in a text box must not press a button.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    Form_Load();
}

QGroupBox* frmUSBdebug::buildSetup()
{
    frameSPIsetup_ = named(new QGroupBox(QStringLiteral("SPI Setup"), this), QStringLiteral("frameSPIsetup"));
    auto* setup = new QVBoxLayout(frameSPIsetup_);

    auto* chan = named(new QGroupBox(QStringLiteral("Csel Channel"), frameSPIsetup_), QStringLiteral("frameSpiChan"));
    auto* chanGrid = new QGridLayout(chan);
    auto* chanGroup = new QButtonGroup(chan);
    for (int i = 1; i <= 4; ++i) {
        auto* opt =
            named(new QRadioButton(QStringLiteral("Chan%1").arg(i), chan), QStringLiteral("optSpiChan_%1").arg(i));
        chanGroup->addButton(opt, i);
        chanGrid->addWidget(opt, (i - 1) % 2, (i - 1) / 2);
        optSpiChan_[static_cast<std::size_t>(i)] = opt;
        connect(opt, &QRadioButton::clicked, this, [this, i] { optSpiChan_Click(i); });
    }
    chanGrid->addWidget(named(new QLabel(QStringLiteral("Data Input Polarity"), chan), QStringLiteral("Label8")), 2, 0);
    cmdPolarity_ = named(new QPushButton(QStringLiteral("Pos"), chan), QStringLiteral("cmdPolarity"));
    chanGrid->addWidget(cmdPolarity_, 2, 1);
    chanGrid->addWidget(named(new QLabel(QStringLiteral("Delay between words (uS)"), chan), QStringLiteral("Label5")),
                        3, 0, 1, 2);
    txtLoopDelay_ = named(new QLineEdit(QStringLiteral("10"), chan), QStringLiteral("txtLoopDelay"));
    txtLoopDelay_->installEventFilter(this);
    chanGrid->addWidget(txtLoopDelay_, 4, 0);
    auto* cmdReadDelay = named(new QPushButton(QStringLiteral("Read"), chan), QStringLiteral("cmdReadDelay"));
    chanGrid->addWidget(cmdReadDelay, 4, 1);
    connect(cmdPolarity_, &QPushButton::clicked, this, [this] { cmdPolarity_Click(); });
    connect(cmdReadDelay, &QPushButton::clicked, this, [this] { cmdReadDelay_Click(); });

    auto* bits = named(new QGroupBox(QStringLiteral("Static Bits"), frameSPIsetup_), QStringLiteral("frameSpiStatic"));
    auto* bitsGrid = new QGridLayout(bits);
    for (int i = 2; i <= 5; ++i) {
        auto* chk =
            named(new QCheckBox(QStringLiteral("CS%1").arg(i), bits), QStringLiteral("chkStaticBits_%1").arg(i));
        bitsGrid->addWidget(chk, (i - 2) % 2, (i - 2) / 2);
        chkStaticBits_[static_cast<std::size_t>(i)] = chk;
    }
    auto* cmdSetSpiBits = named(new QPushButton(QStringLiteral("Set Bits"), bits), QStringLiteral("cmdSetSpiBits"));
    auto* cmdReadBits = named(new QPushButton(QStringLiteral("Read"), bits), QStringLiteral("cmdReadBits"));
    bitsGrid->addWidget(cmdSetSpiBits, 2, 0);
    bitsGrid->addWidget(cmdReadBits, 2, 1);
    connect(cmdSetSpiBits, &QPushButton::clicked, this, [this] { cmdSetSpiBits_Click(); });
    connect(cmdReadBits, &QPushButton::clicked, this, [this] { cmdReadBits_Click(); });

    setup->addWidget(chan);
    setup->addWidget(bits);
    return frameSPIsetup_;
}

QGroupBox* frmUSBdebug::buildManual()
{
    frameManual_ = named(new QGroupBox(QStringLiteral("Manual Setup"), this), QStringLiteral("frameManual"));
    auto* grid = new QGridLayout(frameManual_);
    grid->addWidget(named(new QLabel(QStringLiteral("Write (hex)"), frameManual_), QStringLiteral("Label1")), 0, 0);
    grid->addWidget(named(new QLabel(QStringLiteral("Readback"), frameManual_), QStringLiteral("lblRead")), 2, 0);
    for (int i = 1; i <= kWords; ++i) {
        const int row = (i - 1) / 8;
        const int column = 1 + (i - 1) % 8;
        auto* write = named(new QLineEdit(QStringLiteral("0"), frameManual_), QStringLiteral("txtWriteSpi_%1").arg(i));
        auto* read = named(new QLineEdit(frameManual_), QStringLiteral("txtReadSpi_%1").arg(i));
        write->setMaximumWidth(52);
        read->setMaximumWidth(52);
        grid->addWidget(write, row, column);
        grid->addWidget(read, 2 + row, column);
        txtWriteSpi_[static_cast<std::size_t>(i)] = write;
        txtReadSpi_[static_cast<std::size_t>(i)] = read;
    }
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(
        named(new QLabel(QStringLiteral("# Words to Write"), frameManual_), QStringLiteral("lblNumWords")));
    txtNumWords_ = named(new QLineEdit(QStringLiteral("1"), frameManual_), QStringLiteral("txtNumWords"));
    txtNumWords_->setMaximumWidth(40);
    bottom->addWidget(txtNumWords_);
    auto* cmdWriteSpi = named(new QPushButton(QStringLiteral("Write"), frameManual_), QStringLiteral("cmdWriteSpi"));
    cmdLoop_ = named(new QPushButton(QStringLiteral("Loop"), frameManual_), QStringLiteral("cmdLoop"));
    bottom->addWidget(cmdWriteSpi);
    bottom->addWidget(cmdLoop_);
    bottom->addStretch();
    grid->addLayout(bottom, 4, 0, 1, 9);
    connect(cmdWriteSpi, &QPushButton::clicked, this, [this] { cmdWriteSpi_Click(); });
    connect(cmdLoop_, &QPushButton::clicked, this, [this] { cmdLoop_Click(); });
    return frameManual_;
}

void frmUSBdebug::Form_Load()
{
    if (mainWindow_)
        move(mainWindow_->pos());
}

int frmUSBdebug::exec()
{
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
    return QDialog::exec();
}

void frmUSBdebug::Form_Activate()
{
    UsbAdapter& usb = eval_.usb;
    cmdFindEzUsb_Click();
    if (usb.SpiChannel >= 1 && usb.SpiChannel <= 4) {
        optSpiChan_[usb.SpiChannel]->setChecked(true);
        optSpiChan_Click(usb.SpiChannel);
    }
    cmdPolarity_->setText(usb.SpiPolarityPos ? QStringLiteral("Pos") : QStringLiteral("Neg"));
}

void frmUSBdebug::cmdFindEzUsb_Click()
{
    slots_.search(eval_.usb, [this](int k) { optUsbPort_Click(k); });
}

void frmUSBdebug::optUsbPort_Click(int index)
{
    UsbAdapter& usb = eval_.usb;
    if (index == kNoneOption) {
        frameSPIsetup_->setEnabled(false);
        frameManual_->setEnabled(false);
        usb.dropCard();
        usb.StopLoop = true;
        return;
    }
    usb.UsbBuf = usb.card(index);
    frameSPIsetup_->setEnabled(true);
    frameManual_->setEnabled(true);
    optSpiChan_Click(usb.SpiChannel);
    usb.UsbSetSpiBits(usb.SpiStaticBits);
    usb.UsbSetWordDelay(usb.SpiWordDelay);
    // A card that fails on the way has said so once and is dropped: the window falls back to
    // None rather than asking for a card at each step still to come.
    if (usb.UsbBuf.Present)
        cmdReadDelay_Click();
    if (usb.UsbBuf.Present)
        cmdReadBits_Click();
    if (!usb.UsbBuf.Present)
        selectNone();
}

void frmUSBdebug::selectNone()
{
    slots_.choose(kNoneOption, [this](int k) { optUsbPort_Click(k); });
}

void frmUSBdebug::optSpiChan_Click(int index)
{
    eval_.usb.SpiChannel = static_cast<std::uint8_t>(index);
}

void frmUSBdebug::cmdReadBits_Click()
{
    UsbAdapter& usb = eval_.usb;
    if (!usb.UsbBuf.Present) {
        eval_.ui.message(kNoCard);
        txtLoopDelay_->setText(QString::number(usb.SpiWordDelay));
        return;
    }
    for (int i = 2; i <= 5; ++i)
        chkStaticBits_[static_cast<std::size_t>(i)]->setChecked(false);
    usb.UsbReadSpiSetup();
    // CS2..CS5 are bits 3..6.
    for (int i = 2; i <= 5; ++i)
        chkStaticBits_[static_cast<std::size_t>(i)]->setChecked((usb.SpiStaticBits >> (i + 1)) & 1);
}

bool frmUSBdebug::refuseWithoutCard()
{
    if (eval_.usb.UsbBuf.Present)
        return false;
    eval_.ui.message(kNoCard);
    selectNone();
    eval_.usb.StopLoop = true;
    return true;
}

void frmUSBdebug::cmdSetSpiBits_Click()
{
    if (refuseWithoutCard())
        return;
    UsbAdapter& usb = eval_.usb;
    int bits = 0;
    for (int i = 2; i <= 5; ++i)
        if (chkStaticBits_[static_cast<std::size_t>(i)]->isChecked())
            bits += 1 << (i + 1);
    usb.UsbSetSpiBits(static_cast<std::uint8_t>(bits));
    if (!usb.UsbBuf.Present)
        selectNone();
}

void frmUSBdebug::cmdPolarity_Click()
{
    const bool toPos = cmdPolarity_->text() != QStringLiteral("Pos");
    cmdPolarity_->setText(toPos ? QStringLiteral("Pos") : QStringLiteral("Neg"));
    eval_.usb.SpiPolarityPos = toPos;
}

void frmUSBdebug::cmdReadDelay_Click()
{
    UsbAdapter& usb = eval_.usb;
    if (usb.UsbBuf.Present)
        usb.UsbReadSpiSetup();
    else
        eval_.ui.message(kNoCard);
    txtLoopDelay_->setText(QString::number(usb.SpiWordDelay));
}

void frmUSBdebug::txtLoopDelay_KeyDown(int keyCode, int)
{
    if (keyCode != kEnterKey)
        return;
    UsbAdapter& usb = eval_.usb;
    if (!usb.UsbBuf.Present) {
        eval_.ui.message(kNoCard);
    } else {
        usb.UsbSetWordDelay(static_cast<std::uint8_t>(clampedWhole(txtLoopDelay_->text(), 1, 255)));
    }
    txtLoopDelay_->setText(QString::number(usb.SpiWordDelay));
}

bool frmUSBdebug::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtLoopDelay_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            txtLoopDelay_KeyDown(kEnterKey);
            return true; // Enter must not reach the dialog's default button
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmUSBdebug::showReadWords()
{
    const UsbAdapter& usb = eval_.usb;
    for (int i = 1; i <= usb.SpiNumWords && i <= kWords; ++i)
        txtReadSpi_[static_cast<std::size_t>(i)]->setText(upperHex(usb.SpiReadWords[static_cast<std::size_t>(i)]));
}

void frmUSBdebug::cmdWriteSpi_Click()
{
    if (refuseWithoutCard())
        return;
    UsbAdapter& usb = eval_.usb;
    int count = usb.SpiNumWords;
    if (!txtNumWords_->text().isEmpty())
        count = clampedWhole(txtNumWords_->text(), 0, 255);
    count = std::clamp(count, 1, kWords);
    usb.SpiNumWords = static_cast<std::uint8_t>(count);
    txtNumWords_->setText(QString::number(count));
    for (int i = 1; i <= count; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        usb.SpiWriteWords[idx] = HexToLong(hexInput(txtWriteSpi_[idx]->text()));
        txtWriteSpi_[idx]->setText(upperHex(usb.SpiWriteWords[idx]));
    }
    for (int i = count + 1; i <= kWords; ++i)
        txtWriteSpi_[static_cast<std::size_t>(i)]->clear();
    for (int i = 1; i <= kWords; ++i)
        txtReadSpi_[static_cast<std::size_t>(i)]->clear();
    usb.UsbSpiTransfer(count);
    if (!usb.UsbBuf.Present)
        selectNone();
    showReadWords();
}

bool frmUSBdebug::programEnding() const
{
    // The main window hides only when the program ends.
    return mainWindow_ && !mainWindow_->isVisible();
}

void frmUSBdebug::cmdLoop_Click()
{
    UsbAdapter& usb = eval_.usb;
    if (cmdLoop_->text() != QStringLiteral("Loop")) {
        usb.StopLoop = true;
        cmdLoop_->setText(QStringLiteral("Loop"));
        return;
    }
    cmdLoop_->setText(QStringLiteral("Stop"));
    usb.StopLoop = false;
    // Stop and Loop clicked within one event pass: the run still unwinding carries on instead of
    // a second one starting inside it.
    if (loopActive_)
        return;
    loopActive_ = true;
    cmdWriteSpi_Click();
    while (!usb.StopLoop) {
        usb.UsbSpiTransfer(usb.SpiNumWords);
        if (!usb.UsbBuf.Present) {
            usb.StopLoop = true;
            selectNone();
            cmdLoop_->setText(QStringLiteral("Loop"));
        }
        showReadWords();
        eval_.ui.processEvents();
        if (programEnding())
            usb.StopLoop = true;
    }
    loopActive_ = false;
    cmdLoop_->setText(QStringLiteral("Loop"));
}

void frmUSBdebug::cmdExit_Click()
{
    hide();
}

bool frmUSBdebug::Form_QueryUnload(bool byUser)
{
    if (!byUser) {
        eval_.usb.StopLoop = true; // the program is ending: a running loop must not outlive it
        return false;
    }
    cmdExit_Click();
    return true;
}

void frmUSBdebug::closeEvent(QCloseEvent* event)
{
    if (Form_QueryUnload(event->spontaneous()))
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace clinora
