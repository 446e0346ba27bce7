// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialogs' rule: a name saved without an ending gets the chosen filter's ending.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "widgets/save_file_dialog.h"

using namespace clinora;

TEST(SaveFileDialogTest, ANameWithoutAnEndingGetsTheChosenFiltersEnding)
{
    struct Case {
        const char* path;
        const char* filter;
        const char* saved;
    };
    const Case cases[] = {
        {"/home/u/gui-setup", "Setup files (*.json)", "/home/u/gui-setup.json"},
        {"gui-setup", "Setup files (*.json)", "gui-setup.json"},
        {"/tmp/plot", "PNG image (*.png)", "/tmp/plot.png"},
        {"/tmp/run 3", "CSV (*.csv)", "/tmp/run 3.csv"},
        {"/tmp/shot", "Images (*.png *.jpg)", "/tmp/shot.png"}, // the first pattern's
        {"/tmp/logs.d/run", "CSV (*.csv)", "/tmp/logs.d/run.csv"}, // a dot in a folder is no ending
        {"/tmp/chip.json", "Setup files (*.json)", "/tmp/chip.json"},
        {"/tmp/chip.txt", "Setup files (*.json)", "/tmp/chip.txt"}, // an ending of its own stays
        {"/tmp/chip", "All files (*)", "/tmp/chip"}, // a filter without an ending
        {"/tmp/chip", "", "/tmp/chip"},
        {"", "Setup files (*.json)", ""}, // cancelled
    };
    for (const Case& c : cases)
        EXPECT_EQ(withFilterEnding(QString::fromUtf8(c.path), QString::fromUtf8(c.filter)), QString::fromUtf8(c.saved))
            << c.path << " / " << c.filter;
    EXPECT_EQ(filterEnding(QStringLiteral("Archives (*.tar.gz)")), ".tar.gz");
    EXPECT_EQ(filterEnding(QStringLiteral("*.csv")), ".csv");
}

TEST(SaveFileDialogTest, TheDialogReturnsTheNameWithTheEndingOfTheFilterChosenInIt)
{
    // Cases: the first filter as it is offered, and the second one chosen in the dialog.
    QTemporaryDir folder;
    for (const bool second : {false, true}) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (second)
                dialog->selectNameFilter(QStringLiteral("Text (*.txt)"));
            dialog->selectFile(QDir(folder.path()).filePath(QStringLiteral("gui-setup")));
            static_cast<QDialog*>(dialog)->accept(); // as the Save button does
            if (dialog->isVisible()) // a name the dialog did not take: the test fails, not hangs
                dialog->reject();
        });
        const QString chosen = chooseSaveFile(nullptr, QStringLiteral("Save"), folder.path(),
                                              QStringLiteral("Setup files (*.json);;Text (*.txt)"));
        EXPECT_EQ(chosen, QDir(folder.path()).filePath(second ? "gui-setup.txt" : "gui-setup.json"));
    }
    // Cancelled: no name.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_TRUE(
        chooseSaveFile(nullptr, QStringLiteral("Save"), folder.path(), QStringLiteral("CSV (*.csv)")).isEmpty());
}
