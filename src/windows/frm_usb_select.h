// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace clinora {

class Evaluation;
class UsbAdapter;
class frmUSBdebug;

// Shows a modal window and returns when it has been hidden. The program execs it; tests script
// what the user does instead.
using ModalRunner = std::function<void(QDialog&)>;
void execModal(QDialog& dialog);

// The "Buffer Select" frame shared by the selection and setup windows: one row per device
// Ezusb-0 .. Ezusb-3 with its option button and the card's details, and "None" below them.
class CardSlotTable {
public:
    struct Columns {
        bool device = false; // "Device": board type and device number
        bool descriptor1 = false; // "Descriptor1"
    };
    CardSlotTable(QWidget* parent, Columns columns);

    QGroupBox* frame() const { return frame_; }
    QPushButton* searchButton() const { return cmdFindEzUsb_; }
    QRadioButton* option(int index) const { return optUsbPort_[static_cast<std::size_t>(index)]; }

    // The search: empty and disable every slot, find the cards, fill the slots of those present
    // and select the one in use (or "None"); `select` runs the option's click handler.
    void search(UsbAdapter& usb, const std::function<void(int)>& select);
    // Checks an option as the program does, then runs its handler through `select`.
    void choose(int index, const std::function<void(int)>& select);

private:
    Columns columns_;
    QGroupBox* frame_;
    QButtonGroup* group_;
    std::array<QRadioButton*, 5> optUsbPort_{};
    std::array<QLineEdit*, 4> txtUsbPort_{}, txtDescript0_{}, txtDescript1_{}, txtDriverRev_{}, txtSpeed_{};
    QPushButton* cmdFindEzUsb_;
};

// "USB SPI Card Selection": which adapter card the program talks through.
class frmUSBselect : public QDialog {
    Q_OBJECT
public:
    frmUSBselect(Evaluation& eval, QWidget* mainWindow, QWidget* parent = nullptr);
    ~frmUSBselect() override;

    void Form_Load();
    void Form_Activate();
    void cmdFindEzUsb_Click();
    void optUsbPort_Click(int index);
    void cmdDebugUsb_Click();
    void cmdExit_Click();
    // True when the closing is cancelled (the user closed the window: it is hidden instead).
    bool Form_QueryUnload(bool byUser);

    int exec() override;

    // How the setup window ("Debug") is shown.
    ModalRunner runModal = execModal;
    frmUSBdebug* debugWindow() const { return debug_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Evaluation& eval_;
    QWidget* mainWindow_;
    CardSlotTable slots_;
    std::unique_ptr<frmUSBdebug> debug_;
};

} // namespace clinora
