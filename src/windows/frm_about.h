// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QShowEvent;

namespace clinora {

class Evaluation;

// The chip's product identification as the About window shows it, decoded from the four
// product-information registers (each 4-bit group of Rev_Day and Month_Year is one digit).
struct ProductInfo {
    QString revision; // "1.2", "1"
    QString date; // month/day/year, "11/15/2007"
    QString flashCycles;
    QString productId;
};

// Rev_Day: day (high byte), revision with a point between its two digits (low byte).
// Month_Year: year in the century (high byte), month (low byte).
QString revisionText(std::int32_t revDay, QChar decimalSeparator);
QString productDateText(std::int32_t revDay, std::int32_t monthYear);

// "About": the program's title and version and the identity of the connected chip, read each
// time the window is shown. Modal; "OK" ends it.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "ORVANE EVALUATION SOFTWARE";

    // The main window's "About" command (no interface check): shows a new About window modally
    // at the main window's position.
    static void open(Evaluation& eval, QWidget* mainWindow);

    frmAbout(Evaluation& eval, QWidget* mainWindow);

    void Form_Load();
    // Writes the key to KeyCode, reads the product information, shows it and clears the key.
    void Form_Activate();
    void cmdOK_Click() { accept(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Evaluation& eval_;
    QWidget* mainWindow_;
    QLabel* lblVersion_;
    QLabel* LblDutRev_;
    QLabel* LblDutDate_;
    QLabel* LblFlashWrites_;
    QLabel* lblProdID_;
};

} // namespace clinora
