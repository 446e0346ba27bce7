// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <array>
#include <optional>

class QLineEdit;
class QPushButton;
class QShowEvent;

namespace clinora {

class Evaluation;

// "Calibration Registers": the chip's eight null and scale registers, with "Auto Null" and
// "Factory Reset". Modal. "Close" only hides it; the next opening shows it again and re-reads
// the registers.
class FrmCalReg : public QDialog {
    Q_OBJECT
public:
    // One calibration row: register, box and the limits the box holds its text within. The limits
    // are the register's range (its width and sign, from the chip's register map) unless the row
    // narrows them.
    struct CalRow {
        int reg; // register table row
        const char* caption;
        const char* boxName;
        std::optional<int> upper; // a lower upper limit than the register's maximum
        const char* lowerText; // what a value below the lower limit turns into; null: the limit
    };
    static const std::array<CalRow, 8> kRows;

    // The main window's "Calibration" command: opens the window kept by `mainWindow` (built on
    // the first opening) modally at the main window's position.
    static void open(Evaluation& eval, QWidget* mainWindow);

    FrmCalReg(Evaluation& eval, QWidget* mainWindow);

    void Form_Load();
    void Form_Activate();
    void cmdReadCal_Click();
    void cmdWrite_Click();
    void CmdNull_Click();
    void CmdRst_Click();
    void cmdClose_Click();

    void txtXaccelNull_Change() { limitBox(0); }
    void txtYaccelNull_Change() { limitBox(1); }
    void txtXaccelScale_Change() { limitBox(2); }
    void txtYaccelScale_Change() { limitBox(3); }
    void txtXincNull_Change() { limitBox(4); }
    void txtYincNull_Change() { limitBox(5); }
    void txtXincScale_Change() { limitBox(6); }
    void txtYincScale_Change() { limitBox(7); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Keeps box `i` numeric and within its row's limits.
    void limitBox(std::size_t i);
    void runCommand(int command);

    Evaluation& eval_;
    QWidget* mainWindow_;
    std::array<QLineEdit*, 8> boxes_{};
};

} // namespace clinora
