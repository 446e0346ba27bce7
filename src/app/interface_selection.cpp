#include "app/interface_selection.h"

#include <QAction>

#include "registers/evaluation.h"

namespace clinora {

void InterfaceSelection::prepareSavedInterface()
{
    Settings& s = eval_.settings;
    if (s.Interface == Settings::kParallelPort) {
        std::string reason;
        if (eval_.port.enablePortAccess(reason)) {
            eval_.port.InitParallelPort();
        } else {
            std::string text = "The required I/O drivers could not be installed.";
            if (!reason.empty())
                text += "\n" + reason;
            eval_.ui.message(text, "Error");
        }
        checkInterfaceItems();
    } else if (s.Interface != Settings::kUsbAdapter) {
        s.Interface = Settings::kNoInterface;
        eval_.ui.message("Please select an interface before taking data");
    }
}

bool InterfaceSelection::Check_Interface()
{
    Settings& s = eval_.settings;
    bool result = true;
    if ((s.Interface == Settings::kParallelPort && s.PortAddress == 0) ||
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
    return false;
}

void InterfaceSelection::mnuPort_Click()
{
    checkInterfaceItems();
}

void InterfaceSelection::mnuUsb_Click()
{
    checkInterfaceItems();
}

} // namespace clinora
