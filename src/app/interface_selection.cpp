// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/interface_selection.h"

#include <QAction>
#include <QSysInfo>
#include <QWidget>
#include <cstdio>

#include "windows/frm_port.h"
#include "evaluation/evaluation.h"
#include "session/links.h"
#include "windows_build/port_driver_install.h"

namespace clinora {

std::string osNameFor(const std::string& kernelType, const std::string& kernelVersion)
{
    if (kernelType == "winnt") {
        int major = 0;
        int minor = 0;
        std::sscanf(kernelVersion.c_str(), "%d.%d", &major, &minor);
        return (major > 5 || (major == 5 && minor > 0)) ? "WinXP" : "WinNT";
    }
    if (kernelType == "linux")
        return "Linux";
    return kernelType;
}

std::string detectOsName()
{
    return osNameFor(QSysInfo::kernelType().toStdString(), QSysInfo::kernelVersion().toStdString());
}

InterfaceSelection::InterfaceSelection(Evaluation& eval, QWidget* owner) : eval_(eval), owner_(owner) {}

InterfaceSelection::~InterfaceSelection() = default;

frmUSBselect& InterfaceSelection::usbSelectWindow()
{
    if (!usbSelect_)
        usbSelect_ = std::make_unique<frmUSBselect>(eval_, owner_, owner_);
    return *usbSelect_;
}

frmPort& InterfaceSelection::portWindow()
{
    if (!port_)
        port_ = std::make_unique<frmPort>(
            eval_, [this] { openPortAccessIfNeeded(); }, owner_, owner_);
    return *port_;
}

void InterfaceSelection::openPortAccessIfNeeded()
{
    if (portAccessNeeded())
        openPortAccess();
}

bool InterfaceSelection::portAccessNeeded() const
{
    return needsPortAccessStep(OSName) && !eval_.port.accessGranted();
}

void InterfaceSelection::openPortAccess()
{
    // Address 0 means no port was chosen; enabling or initialising there would touch whatever
    // sits at I/O address 0 and 1.
    if (eval_.settings.PortAddress == 0)
        return;
    if (installer_ && !driverInstallRun_) {
        driverInstallRun_ = true;
        installer_->InstallGiveIO();
    }
    // The port may be held by another program, which the enabling waits for a moment to give it up.
    eval_.ui.setBusy(true);
    const session::LinkState link = session::openLink(eval_, linkRequest(session::LinkRequest::Way::ParallelPort));
    eval_.ui.setBusy(false);
    if (!link.ready) {
        std::string text = PortDriverInstaller::kFailureText;
        if (!link.whyNot.empty())
            text += "\n" + link.whyNot;
        eval_.ui.message(text, "Error");
    }
}

void InterfaceSelection::prepareSavedInterface()
{
    Settings& s = eval_.settings;
    const UsbAdapter& usb = eval_.usb;
    OSName = systemName();
    eval_.port.AccessStepNeeded = needsPortAccessStep(OSName);

    if (s.Interface == Settings::kParallelPort) {
        if (needsPortAccessStep(OSName)) {
            openPortAccess();
            checkInterfaceItems();
        }
    } else if (s.Interface == Settings::kUsbAdapter) {
        if (OSName == "Win95") {
            eval_.ui.message("USB not available for Windows95");
            s.Interface = Settings::kNoInterface;
            if (mnuUsb_) {
                mnuUsb_->setChecked(false);
                mnuUsb_->setEnabled(false);
            }
            return;
        }
        // The first card that answers, with its stored settings sent; without one, the user chooses.
        if (session::openLink(eval_, linkRequest(session::LinkRequest::Way::AdapterCard)).found) {
            checkInterfaceItems();
        } else {
            runModal(usbSelectWindow());
            if (usb.UsbBuf.Present)
                checkInterfaceItems();
        }
    } else {
        s.Interface = Settings::kNoInterface;
        std::string text = "Please select an interface before taking data";
        if (!onSimulatedChip)
            text += kNoHardwareHint;
        eval_.ui.message(text);
    }
}

bool InterfaceSelection::Check_Interface()
{
    Settings& s = eval_.settings;
    bool result = true;
    if ((s.Interface == Settings::kParallelPort &&
         !session::linkReady(eval_, linkRequest(session::LinkRequest::Way::ParallelPort))) ||
        (s.Interface == Settings::kUsbAdapter && !usbCardReady()))
        s.Interface = Settings::kNoInterface;
    if (s.Interface == Settings::kNoInterface) {
        eval_.ui.message("Please select an interface first");
        result = false;
    }
    checkInterfaceItems();
    return result;
}

void InterfaceSelection::checkInterfaceItems()
{
    if (mnuPort_)
        mnuPort_->setChecked(eval_.settings.Interface == Settings::kParallelPort);
    if (mnuUsb_)
        mnuUsb_->setChecked(eval_.settings.Interface == Settings::kUsbAdapter);
}

bool InterfaceSelection::usbCardReady() const
{
    return session::linkReady(eval_, linkRequest(session::LinkRequest::Way::AdapterCard));
}

session::LinkRequest InterfaceSelection::linkRequest(session::LinkRequest::Way way) const
{
    session::LinkRequest request;
    request.way = way;
    request.simulated = onSimulatedChip;
    return request;
}

void InterfaceSelection::mnuPort_Click()
{
    frmPort& window = portWindow();
    window.clearConfirmed();
    runModal(window);
    if (window.confirmed()) {
        // OK has opened the port, or has said why it could not: once is enough.
        if (eval_.settings.PortAddress != 0)
            checkInterfaceItems();
        return;
    }
    // Cancelling with an address already set also selects the parallel port, so that port must
    // then be usable too (it may never have been opened when another interface was in use).
    if (eval_.settings.PortAddress != 0) {
        eval_.settings.Interface = Settings::kParallelPort;
        openPortAccessIfNeeded();
        checkInterfaceItems();
    }
}

void InterfaceSelection::mnuUsb_Click()
{
    runModal(usbSelectWindow());
    eval_.settings.Interface = usbCardReady() ? Settings::kUsbAdapter : Settings::kNoInterface;
    checkInterfaceItems();
}

} // namespace clinora
