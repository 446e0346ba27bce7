#include "app/frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QMenuBar>

#include "app/config.h"
#include "main_window/status_panel.h"
#include "registers/evaluation.h"

namespace clinora {

namespace {

constexpr const char* kCaption = "Orvane - Clinora Evaluation Software - Rev 4";

} // namespace

frmMain::frmMain(Evaluation& eval, QWidget* parent)
    : QMainWindow(parent), eval_(eval), interface_(eval, this), configPath_(kConfigFileName)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromLatin1(kCaption));

    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    status_ = new StatusPanel(eval_.regs, central);
    outputs_ = new OutputPanel(eval_.regs, eval_.ui, [this] { CmdUpdateStatus_Click(); }, central);
    grid->addWidget(outputs_, 0, 0);
    grid->addWidget(status_, 0, 1);
    grid->setColumnStretch(0, 1);
    setCentralWidget(central);

    buildMenus();
}

frmMain::~frmMain() = default;

void frmMain::buildMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* interfaceMenu = bar->addMenu(QStringLiteral("Interface"));
    interfaceMenu->setObjectName(QStringLiteral("mnuInterface"));
    mnuPort_ = interfaceMenu->addAction(QStringLiteral("Parallel"), this, [this] { mnuPort_Click(); });
    mnuPort_->setObjectName(QStringLiteral("mnuPort"));
    mnuPort_->setCheckable(true);
    mnuUsb_ = interfaceMenu->addAction(QStringLiteral("Usb"), this, [this] { mnuUsb_Click(); });
    mnuUsb_->setObjectName(QStringLiteral("mnuUsb"));
    mnuUsb_->setCheckable(true);
    interface_.setMenuItems(mnuPort_, mnuUsb_);

    // Commands on the bar itself; the windows they open are added as they are built.
    const std::pair<const char*, const char*> commands[] = {
        {"MnuAlarms", "Alarms"},     {"MnuCal", "Calibration"}, {"MnuGpioMsc", "GPIO/MSC"},
        {"mnuRegisters", "Registers"}, {"MnuAbout", "About"},
    };
    for (const auto& [name, caption] : commands) {
        QAction* a = bar->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
    }
    QAction* exit = bar->addAction(QStringLiteral("Exit"), this, &frmMain::MnuExit_Click);
    exit->setObjectName(QStringLiteral("MnuExit"));
}

void frmMain::Form_Load()
{
    interface_.prepareSavedInterface();
}

void frmMain::CmdUpdateStatus_Click() { status_->CmdUpdateStatus_Click(); }

std::int32_t frmMain::LastStatus() const { return status_->LastStatus; }

void frmMain::Form_Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    eval_.delay.Delay(250);
    SaveConfig(eval_.settings, configPath_);
    hide();
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
}

} // namespace clinora
