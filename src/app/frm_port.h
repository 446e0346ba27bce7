// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLineEdit;

namespace clinora {

class Evaluation;
class InterfaceSelection;

// "Parallel Port Setup": the parallel port's base address in hexadecimal.
class frmPort : public QDialog {
    Q_OBJECT
public:
    frmPort(Evaluation& eval, InterfaceSelection& selection, QWidget* mainWindow, QWidget* parent = nullptr);

    void Form_Load();
    void Form_Activate();
    void cmdOK_Click();
    void cmdCancel_Click();

    int exec() override;

    // Whether the dialog was last closed with OK, which has then set the address and opened the
    // port (or said why it could not). Cleared each time the dialog is shown.
    bool confirmed() const { return confirmed_; }
    void clearConfirmed() { confirmed_ = false; }

private:
    bool confirmed_ = false;
    Evaluation& eval_;
    InterfaceSelection& selection_;
    QWidget* mainWindow_;
    QLineEdit* txtUser_;
};

} // namespace clinora
