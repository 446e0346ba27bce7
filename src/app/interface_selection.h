// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/links.h"
#include "transport/parallel_port.h"
#include "windows/frm_usb_select.h"

class QAction;
class QWidget;

namespace clinora {

class Evaluation;
class PortDriverInstaller;
class frmPort;

// OSName of a system, from its kernel type and version as Qt reports them: "WinNT" (Windows 5.0
// and older), "WinXP" (newer Windows), "Linux", or the kernel type of any other system.
std::string osNameFor(const std::string& kernelType, const std::string& kernelVersion);
// The running system's OSName.
std::string detectOsName();

// Which interface reaches the chip: prepares the saved one when the main window loads, lets the
// user choose from the "Interface" menu, and tells windows whether one is usable.
class InterfaceSelection {
public:
    InterfaceSelection(Evaluation& eval, QWidget* owner);
    ~InterfaceSelection();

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

    // Port access before the first port write: the port driver's installation where the system
    // has one, the enabling step (PortOpened) and the port's start state. Nothing for address 0.
    void openPortAccess();
    // Whether the parallel port at PortAddress still needs openPortAccess.
    bool portAccessNeeded() const;
    void openPortAccessIfNeeded();
    // Windows: the port driver installer run once before port access is first enabled.
    void setPortDriverInstaller(PortDriverInstaller* installer) { installer_ = installer; }

    // How OSName is found; tests may pretend to run on another system.
    std::function<std::string()> systemName = detectOsName;
    // The running system, found when the saved interface is prepared: it decides whether port
    // access needs its enabling step.
    std::string OSName;
    // The second line of the first start's request to choose an interface, for someone without
    // hardware; left out when the program already runs on the simulated chip.
    static constexpr const char* kNoHardwareHint =
        "\nNo hardware at hand? Choose \"Start on the Simulated Chip\" in the program's menu entry, "
        "or run clinora-eval --simulate.";
    // Whether the program runs on the built-in simulated chip.
    bool onSimulatedChip = false;
    // How the selection window and the port dialog are shown.
    ModalRunner runModal = execModal;

    frmUSBselect& usbSelectWindow();
    frmPort& portWindow();

private:
    bool usbCardReady() const;
    // The link of `way` on this run's hardware.
    session::LinkRequest linkRequest(session::LinkRequest::Way way) const;

    Evaluation& eval_;
    QWidget* owner_;
    QAction* mnuPort_ = nullptr;
    QAction* mnuUsb_ = nullptr;
    PortDriverInstaller* installer_ = nullptr;
    bool driverInstallRun_ = false;
    std::unique_ptr<frmUSBselect> usbSelect_;
    std::unique_ptr<frmPort> port_;
};

} // namespace clinora
