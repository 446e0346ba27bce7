// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/splash.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/user_interface.h"

namespace clinora {

namespace {
constexpr int kBarSteps = 1000;
}

frmSplash::frmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QString::fromUtf8(kProgramTitle));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    lblProgramName_ = new QLabel(QString::fromUtf8(kProgramTitle), this);
    lblProgramName_->setObjectName(QStringLiteral("lblProgramName"));
    QFont font = lblProgramName_->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    lblProgramName_->setFont(font);
    lblProgramName_->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblProgramName_);

    auto* lblStarting = new QLabel(tr("Starting..."), this);
    lblStarting->setObjectName(QStringLiteral("lblStarting"));
    lblStarting->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblStarting);

    prgCalibration_ = new QProgressBar(this);
    prgCalibration_->setObjectName(QStringLiteral("prgCalibration"));
    prgCalibration_->setRange(0, kBarSteps);
    prgCalibration_->setValue(0);
    prgCalibration_->setTextVisible(false);
    prgCalibration_->setMinimumWidth(320);
    layout->addWidget(prgCalibration_);

    setAutoFillBackground(true);
    qApp->installEventFilter(this);
}

void frmSplash::showNow()
{
    // In the middle of the screen, where a window manager would put it and where there is none.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void frmSplash::setProgress(double fraction)
{
    const auto value = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kBarSteps));
    if (value == prgCalibration_->value() || !isVisible())
        return;
    prgCalibration_->setValue(value);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        qApp->removeEventFilter(this);
        close();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace clinora
