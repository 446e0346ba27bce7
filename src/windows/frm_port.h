// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;

namespace clinora {

class Evaluation;

// "Parallel Port Setup": the parallel port's base address in hexadecimal.
class frmPort : public QDialog {
    Q_OBJECT
public:
    // `openPortAccess` opens the port at the new address when it is not open yet (the interface
    // selection's step, with its driver installation and messages).
    frmPort(Evaluation& eval, std::function<void()> openPortAccess, QWidget* mainWindow, QWidget* parent = nullptr);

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
    std::function<void()> openPortAccess_;
    QWidget* mainWindow_;
    QLineEdit* txtUser_;
};

} // namespace clinora
