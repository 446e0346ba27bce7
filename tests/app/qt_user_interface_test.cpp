// SPDX-License-Identifier: GPL-3.0-or-later
// The start's word on Clinora.cfg: a second line of the first message, or a message of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

#include "app/qt_user_interface.h"

using namespace clinora;

namespace {

// Answers every message box as it opens and keeps its title and text.
struct BoxReader {
    BoxReader()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
                box->accept();
            }
        });
        timer.start();
    }
    QTimer timer;
    std::vector<std::string> shown;
};

} // namespace

TEST(QtUserInterfaceTest, ThePendingNoteJoinsTheFirstMessageOrComesAlone)
{
    {
        BoxReader reader;
        QtUserInterface ui;
        ui.setPendingNote("Clinora.cfg (Clinora.cfg): line 1 skipped");
        ui.message("No interface is chosen", kProgramTitle, UserInterface::Buttons::Ok);
        ui.message("Later", kProgramTitle, UserInterface::Buttons::Ok);
        ui.showPendingNote();
        ASSERT_EQ(reader.shown.size(), 2u);
        EXPECT_EQ(reader.shown[0], "Clinora Evaluation|No interface is chosen\nClinora.cfg (Clinora.cfg): line 1 skipped");
        EXPECT_EQ(reader.shown[1], "Clinora Evaluation|Later");
    }
    {
        BoxReader reader;
        QtUserInterface ui;
        ui.setPendingNote("Clinora.cfg (/x/Clinora.cfg): not a regular file; ignored");
        ui.showPendingNote();
        ui.showPendingNote();
        ASSERT_EQ(reader.shown.size(), 1u);
        EXPECT_EQ(reader.shown[0], "Clinora Evaluation|Clinora.cfg (/x/Clinora.cfg): not a regular file; ignored");
    }
}
