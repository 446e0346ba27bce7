// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <array>

#include "windows/frm_usb_select.h"

// QGroupBox, QLineEdit, QPushButton, QRadioButton and Evaluation come declared with the card table.
class QCheckBox;

namespace clinora {

// "USB SPI Card Setup": the adapter card itself, apart from the Clinora's registers. Card choice,
// static output bits CS2..CS5, chip-select channel, data input polarity, delay between words,
// and manual transfers of up to sixteen words, once or in a loop.
class frmUSBdebug : public QDialog {
    Q_OBJECT
public:
    frmUSBdebug(Evaluation& eval, QWidget* mainWindow, QWidget* parent = nullptr);

    void Form_Load();
    void Form_Activate();
    void cmdFindEzUsb_Click();
    void optUsbPort_Click(int index);
    void optSpiChan_Click(int index);
    void cmdReadBits_Click();
    void cmdSetSpiBits_Click();
    void cmdPolarity_Click();
    void cmdReadDelay_Click();
    void txtLoopDelay_KeyDown(int keyCode, int shift = 0);
    void cmdWriteSpi_Click();
    void cmdLoop_Click();
    void cmdExit_Click();
    // True when the closing is cancelled (the user closed the window: it is hidden instead).
    bool Form_QueryUnload(bool byUser);

    int exec() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kWords = 16;
    QGroupBox* buildSetup();
    QGroupBox* buildManual();
    void selectNone();
    // No card ready: says so, falls back to "None" and stops a running loop. True when refused.
    bool refuseWithoutCard();
    void showReadWords();
    bool programEnding() const;

    Evaluation& eval_;
    QWidget* mainWindow_;
    CardSlotTable slots_;
    QGroupBox* frameSPIsetup_ = nullptr;
    QGroupBox* frameManual_ = nullptr;
    std::array<QCheckBox*, 6> chkStaticBits_{}; // 2..5
    std::array<QRadioButton*, 5> optSpiChan_{}; // 1..4
    QPushButton* cmdPolarity_ = nullptr;
    QLineEdit* txtLoopDelay_ = nullptr;
    std::array<QLineEdit*, kWords + 1> txtWriteSpi_{}; // 1..16
    std::array<QLineEdit*, kWords + 1> txtReadSpi_{}; // 1..16
    QLineEdit* txtNumWords_ = nullptr;
    QPushButton* cmdLoop_ = nullptr;
    bool loopActive_ = false; // the manual loop is running (perhaps unwinding)
};

} // namespace clinora
