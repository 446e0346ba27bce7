// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/frm_port.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "evaluation/evaluation.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"

namespace clinora {

frmPort::frmPort(Evaluation& eval, std::function<void()> openPortAccess, QWidget* mainWindow, QWidget* parent)
    : QDialog(parent), eval_(eval), openPortAccess_(std::move(openPortAccess)), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("frmPort"));
    setWindowTitle(QStringLiteral("Parallel Port Setup"));

    auto* label = new QLabel(QStringLiteral("Port Address (Hex)"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setToolTip(QStringLiteral("Select the Parallel Port Address"));
    txtUser_ = new QLineEdit(this);
    txtUser_->setObjectName(QStringLiteral("txtUser"));
    auto* cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    auto* cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(txtUser_, 0, 1);
    grid->addWidget(cmdOK, 1, 0);
    grid->addWidget(cmdCancel, 1, 1);

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    Form_Load();
}

void frmPort::Form_Load()
{
    if (mainWindow_)
        move(mainWindow_->pos());
}

int frmPort::exec()
{
    confirmed_ = false;
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
    return QDialog::exec();
}

void frmPort::Form_Activate()
{
    const auto address = static_cast<std::uint16_t>(eval_.settings.PortAddress);
    txtUser_->setText(upperHex(address));
}

void frmPort::cmdOK_Click()
{
    if (txtUser_->text().isEmpty())
        return;
    Settings& s = eval_.settings;
    s.PortAddress = HexToInt(hexInput(txtUser_->text()));
    Form_Activate();
    s.Interface = Settings::kParallelPort;
    if (openPortAccess_)
        openPortAccess_();
    confirmed_ = true;
    hide();
}

void frmPort::cmdCancel_Click()
{
    hide();
}

} // namespace clinora
