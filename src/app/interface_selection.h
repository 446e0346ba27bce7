#pragma once

class QAction;
class QWidget;

namespace clinora {

class Evaluation;

// Which interface reaches the chip: prepares the saved one when the main window loads, lets the
// user choose from the "Interface" menu, and tells windows whether one is usable.
class InterfaceSelection {
public:
    InterfaceSelection(Evaluation& eval, QWidget* owner) : eval_(eval), owner_(owner) {}

    void setMenuItems(QAction* mnuPort, QAction* mnuUsb)
    {
        mnuPort_ = mnuPort;
        mnuUsb_ = mnuUsb;
    }

    // The interface part of the main window's loading.
    void prepareSavedInterface();
    // True when an interface is chosen and usable; otherwise tells the user and returns false.
    bool Check_Interface();
    void mnuPort_Click();
    void mnuUsb_Click();
    // Check marks of "Parallel" and "Usb" in step with the Interface setting.
    void checkInterfaceItems();

private:
    bool usbCardReady() const;

    Evaluation& eval_;
    QWidget* owner_;
    QAction* mnuPort_ = nullptr;
    QAction* mnuUsb_ = nullptr;
};

} // namespace clinora
