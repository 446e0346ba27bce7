#pragma once

#include <QMainWindow>
#include <string>

#include "app/interface_selection.h"
#include "main_window/output_panel.h"

class QAction;

namespace clinora {

class Evaluation;
class StatusPanel;

// The main window: outputs, status and settings of the chip, the menu bar to every other window.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(Evaluation& eval, QWidget* parent = nullptr);
    ~frmMain() override;

    // Prepares the saved interface. Run once, before the window is first shown.
    void Form_Load();
    // Ends the run: closes the datalog, saves the configuration, closes every window.
    void Form_Unload();

    // True when an interface is chosen and usable; otherwise tells the user and returns false.
    bool Check_Interface() { return interface_.Check_Interface(); }

    void ReadOutput(OutputValues& values) { outputs_->ReadOutput(values); }
    void cmdReadData_Click() { outputs_->cmdReadData_Click(); }
    void CmdUpdateStatus_Click();
    std::int32_t LastStatus() const;

    void mnuPort_Click() { interface_.mnuPort_Click(); }
    void mnuUsb_Click() { interface_.mnuUsb_Click(); }
    void MnuExit_Click() { close(); }

    // Where Clinora.cfg is written at the end of the run (the current directory by default).
    void setConfigPath(std::string path) { configPath_ = std::move(path); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    Evaluation& eval_;
    InterfaceSelection interface_;
    OutputPanel* outputs_;
    StatusPanel* status_;
    QAction* mnuPort_ = nullptr;
    QAction* mnuUsb_ = nullptr;
    std::string configPath_;
    bool unloaded_ = false;
};

} // namespace clinora
