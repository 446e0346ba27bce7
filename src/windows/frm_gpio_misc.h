// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QCloseEvent;
class QLineEdit;
class QPushButton;
class QShowEvent;

namespace clinora {

class Evaluation;

// "GPIO & Misc Ctrl": direction and level of the two DIO pins (Gpio_Ctrl) and the data-ready
// output (Msc_Ctrl: on or off, polarity, pin). Modal. Every button writes at once and reads
// back. "Close" only hides it, so the next opening keeps its place; the close box unloads it.
class frmGpioMisc : public QDialog {
    Q_OBJECT
public:
    // The main window's "GPIO/MSC" command, after Check_Interface: opens the window kept by
    // `mainWindow` (built on the first opening) modally at the main window's left and top.
    static void open(Evaluation& eval, QWidget* mainWindow);

    frmGpioMisc(Evaluation& eval, QWidget* mainWindow);

    void Form_Load();
    void Form_Activate();

    // Read Gpio_Ctrl / Msc_Ctrl into their working copies, raise the pins' marks and show them.
    void ReadGpioCtrl();
    void ReadMscCtrl();

    void CmdDat0_Click() { levelClick(0); }
    void CmdDat1_Click() { levelClick(1); }
    void CmdDir0_Click() { directionClick(0); }
    void CmdDir1_Click() { directionClick(1); }
    void CmdDatRdy_Click();
    void CmdCtrlPlry_Click();
    void CmdCtrlLn_Click();
    void cmdClose_Click();

    // True once the close box has unloaded the window.
    bool unloaded() const { return unloaded_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void levelClick(int pin);
    void directionClick(int pin);
    // Recomputes which function owns each pin from the chip.
    void refreshOwnership();
    void writeGpio(float pauseMs);
    void writeMsc();
    // Whether the data-ready output may take `pin`; asks when another function holds it.
    bool mayTakeLine(int pin, bool moving);

    Evaluation& eval_;
    QWidget* mainWindow_;
    QLineEdit* txtGpioCtrl_;
    QLineEdit* txtMscCtrl_;
    QPushButton* cmdDir_[2];
    QPushButton* cmdDat_[2];
    QPushButton* cmdDatRdy_;
    QPushButton* cmdCtrlPlry_;
    QPushButton* cmdCtrlLn_;
    bool unloaded_ = false;
};

} // namespace clinora
