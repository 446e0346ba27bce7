// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "app/splash.h"
#include "platform/recording_user_interface.h"
#include "support/fakes.h"
#include "transport/delay.h"

using namespace clinora;
using namespace clinora::testing;

TEST(SplashTest, ShowsTheProgramsNameAndFollowsTheCalibration)
{
    frmSplash splash;
    splash.showNow();
    ASSERT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.findChild<QLabel*>("lblProgramName")->text(), "Clinora Evaluation");
    EXPECT_EQ(splash.findChild<QLabel*>("lblStarting")->text(), "Starting...");
    // In the middle of the screen: nothing else places a splash window.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((splash.frameGeometry().center() - screen.center()).manhattanLength(), 2)
        << splash.frameGeometry().x() << "," << splash.frameGeometry().y();
    EXPECT_GT(splash.x(), screen.x());
    auto* bar = splash.findChild<QProgressBar*>("prgCalibration");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), bar->minimum());

    // The calibration on a simulated machine drives the bar from empty to full, never back.
    ManualClock clock;
    RecordingUserInterface ui;
    CountingLoop loop;
    loop.clock = &clock;
    loop.secondsPerPass = 1e-9;
    DelayTimer timer(clock, ui, loop, true);
    std::vector<int> shown;
    timer.setCalibrationProgress([&](double fraction) {
        splash.setProgress(fraction);
        if (shown.empty() || shown.back() != bar->value())
            shown.push_back(bar->value());
    });
    timer.CalibrateDelay();
    EXPECT_GE(shown.size(), 8u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(SplashTest, ClosesWhenTheFirstOtherWindowIsShown)
{
    // Cases: the main window, and a message that comes before it.
    for (const bool message : {false, true}) {
        frmSplash splash;
        splash.showNow();
        ASSERT_TRUE(splash.isVisible());
        QWidget child(&splash); // a part of the splash itself is no other window
        child.show();
        EXPECT_TRUE(splash.isVisible());
        if (message) {
            QMessageBox box(QMessageBox::Information, "Clinora Evaluation", "text");
            QTimer::singleShot(0, &box, [&box] { box.accept(); });
            box.exec();
        } else {
            QWidget window;
            window.show();
        }
        EXPECT_FALSE(splash.isVisible()) << message;
    }
}
