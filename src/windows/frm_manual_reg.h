// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "evaluation/register_listing.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace clinora {

class Evaluation;

// "Register Information": every register by name, its attributes, a hexadecimal read and write,
// the listing of the user registers, printing and the flash update. Modeless. "Close Window"
// hides it as it is; the window frame's close control destroys it.
class frmManualReg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListEntries = 51; // table rows 0..50, the last ones empty
    static constexpr int kListedRows = kListedRegisterRows; // rows 0..38 (ENDURANCE to KeyCode)
    static constexpr int kTwipsPerPixel = 15;
    static constexpr int kMinHeightTwips = 6000;
    static constexpr int kMinWidthTwips = 3000;

    // The main window's "Registers" command: shows the window kept by `mainWindow`, building it
    // (list filled, listing read) when there is none, and brings it to the front.
    static frmManualReg* open(Evaluation& eval, QWidget* mainWindow);

    frmManualReg(Evaluation& eval, QWidget* mainWindow);
    ~frmManualReg() override;

    void Form_Load();
    void Form_Activate() {}
    void Form_Resize();
    void ReadAllReg();
    void cmboRegister_Click();
    void cmdRead_Click();
    void cmdWrite_Click();
    void cmdReadALLReg_Click() { ReadAllReg(); }
    void cmdUpdateFlash_Click();
    void cmdPrint_Click();
    void cmdClose_Click() { hide(); }

    // The listing exactly as built: every line ends with CR LF.
    const QString& listingText() const { return listing_; }

    // Paints an image of the window onto one page of `printer`, scaled to fit. False when the
    // printer cannot be opened.
    bool printWindow(QPrinter& printer);

    // Where "Print" prints: by default the system's default printer, or null when there is none.
    using PrinterSource = std::function<std::unique_ptr<QPrinter>()>;
    void setPrinterSource(PrinterSource source) { printerSource_ = std::move(source); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    int selectedRow() const;

    Evaluation& eval_;
    QWidget* mainWindow_;
    QGroupBox* frameRegister_;
    QComboBox* cmboRegister_;
    QLineEdit* txtRegAddr_;
    QLineEdit* txtRegByte_;
    QLineEdit* txtRegRead_;
    QLineEdit* txtRegWrite_;
    QPushButton* cmdRead_;
    QLineEdit* txtRead_;
    QPushButton* cmdWrite_;
    QLineEdit* txtDataWrite_;
    QLineEdit* txtRegVal_;
    QGroupBox* frameUserReg_;
    QPlainTextEdit* txtUserReg_;
    QPushButton* cmdReadALLReg_;
    QPushButton* cmdPrint_;
    QPushButton* cmdUpdateFlash_;
    QPushButton* cmdClose_;
    QString listing_;
    PrinterSource printerSource_;
};

// One line of the register listing (without its line end): name field, address, hex, value.
QString registerListingLine(const QString& label, int baseAddr, std::int32_t regData, double regValue,
                            QChar decimalSeparator);

} // namespace clinora
