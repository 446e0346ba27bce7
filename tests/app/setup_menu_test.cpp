// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

#include "app/frm_main.h"
#include "support/sim_rig.h"
#include "support/widgets.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

struct SetupRig : SimRig {
    SetupRig()
    {
        window.setConfigPath(QDir(folder.path()).filePath("Clinora.cfg").toStdString());
        window.Form_Load();
        ui.messages.clear();
    }
    QString path(const char* name) const { return QDir(folder.path()).filePath(QString::fromLatin1(name)); }
    void write(const char* name, const char* text) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    std::uint16_t reg(std::uint8_t address) const { return chip.peekRegister(address); }

    QTemporaryDir folder;
    frmMain window{eval};
};

} // namespace

TEST(SetupMenuTest, SetupStandsRightAfterPlotAndAnalysisWithSaveAndLoad)
{
    SetupRig rig;
    const QList<QAction*> bar = rig.window.menuBar()->actions();
    qsizetype plot = -1;
    for (qsizetype i = 0; i < bar.size(); ++i)
        if (bar[i]->objectName() == "mnuPlot")
            plot = i;
    ASSERT_GE(plot, 0);
    ASSERT_LT(plot + 2, bar.size());
    EXPECT_EQ(bar[plot + 1]->objectName(), "mnuAnalysis");
    QMenu* setup = bar[plot + 2]->menu();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->objectName(), "mnuSetup");
    EXPECT_EQ(setup->title(), "Setup");
    QStringList items;
    for (QAction* a : setup->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"Save...", "Load..."}));
}

TEST(SetupMenuTest, SaveChangeLoadPutsEveryRegisterBackAndTheWindowShowsIt)
{
    SetupRig rig;
    rig.eval.regs.WriteReg(Smpl_Prd, 0x21);
    rig.eval.regs.WriteReg(Alm_Mag2, 0x1234);
    rig.eval.regs.WriteReg(Msc_Ctrl, 0x0004);
    ASSERT_TRUE(rig.window.saveSetupTo(rig.path("chip.json")));

    rig.eval.regs.WriteReg(Smpl_Prd, 0x05);
    rig.eval.regs.WriteReg(Alm_Mag2, 0);
    rig.eval.regs.WriteReg(Msc_Ctrl, 0);
    ASSERT_TRUE(rig.window.loadSetupFrom(rig.path("chip.json")));
    // Said as `clinora-cli setup load` says it: every register written, in the order written.
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    const QStringList lines = QString::fromStdString(rig.ui.messages[0].text).split('\n');
    EXPECT_EQ(lines[0], "Setup loaded from " + rig.path("chip.json") + ":");
    EXPECT_EQ(lines.size(), 1 + 18) << rig.ui.messages[0].text;
    EXPECT_TRUE(lines.contains("Smpl_Prd = 0x0021  ok")) << rig.ui.messages[0].text;
    EXPECT_TRUE(lines.contains("Alm_Mag2 = 0x1234  ok"));
    EXPECT_EQ(lines.back(), "Msc_Ctrl = 0x0004  ok");
    EXPECT_EQ(rig.reg(sim::addr::SmplPrd), 0x21);
    EXPECT_EQ(rig.reg(sim::addr::AlmMag2), 0x1234);
    EXPECT_EQ(rig.reg(sim::addr::MscCtrl), 0x0004);
    // The main window re-read the chip, and the pin record follows the loaded control words.
    EXPECT_EQ(findControl(rig.window, "txtSmplPrd")->text(), "33");
    EXPECT_EQ(rig.eval.dio.DioUsage[0], DioOwnership::kMsc);
}

TEST(SetupMenuTest, AnInvalidFileIsRefusedWithItsPlacesAndNothingIsWritten)
{
    SetupRig rig;
    rig.write(
        "bad.json",
        "{\n \"registers\": {\n  \"Smpl_Prd\": {\"value\": \"0x10\"},\n  \"Status\": {\"value\": \"0x1\"}\n }\n}\n");
    rig.chip.clearFrameLog();
    EXPECT_FALSE(rig.window.loadSetupFrom(rig.path("bad.json")));
    for (const sim::FrameRecord& f : rig.chip.frameLog())
        EXPECT_EQ(f.mosi & 0x8000, 0) << "a write frame";
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_NE(rig.ui.messages[0].text.find("nothing was written"), std::string::npos);
    EXPECT_NE(rig.ui.messages[0].text.find("line 4, column 3: register Status is read-only"), std::string::npos)
        << rig.ui.messages[0].text;
    EXPECT_NE(rig.reg(sim::addr::SmplPrd), 0x10);
}

TEST(SetupMenuTest, WhatIsNoSetupFileAndAFileOfManyProblemsAreToldShortly)
{
    SetupRig rig;
    QFile::link(QStringLiteral("/dev/zero"), rig.path("zero.json"));
    QDir(rig.folder.path()).mkdir(QStringLiteral("adir"));
    std::string many = "{\"registers\": {";
    for (int i = 0; i < 30; ++i)
        many += std::string(i ? "," : "") + "\n\"R" + std::to_string(i) + "\": 0";
    many += "}}";
    rig.write("many.json", many.c_str());
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"zero.json", {"zero.json is larger than 1 MiB; not a setup file"}},
        {"adir", {"cannot be read: Is a directory"}},
        {"many.json", {"line 2, column 1: unknown register \"R0\"\n", "unknown register \"R19\"\nand 10 more"}},
    };
    for (const auto& [name, parts] : cases) {
        rig.ui.messages.clear();
        EXPECT_FALSE(rig.window.loadSetupFrom(rig.path(name)));
        ASSERT_EQ(rig.ui.messages.size(), 1u) << name;
        for (const std::string& part : parts)
            EXPECT_NE(rig.ui.messages[0].text.find(part), std::string::npos) << rig.ui.messages[0].text;
        EXPECT_EQ(rig.ui.messages[0].text.find("R20"), std::string::npos) << rig.ui.messages[0].text;
    }
}

TEST(SetupMenuTest, SaveAddsTheJsonEndingSoLoadListsAndLoadsTheFile)
{
    SetupRig rig;
    rig.eval.regs.WriteReg(Smpl_Prd, 0x21);
    // The name typed without an ending, as a person types it.
    const auto answerDialog = [&](const char* name) {
        QTimer::singleShot(0, [&rig, name] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(rig.path(name));
            static_cast<QDialog*>(dialog)->accept(); // as its Save or Open button does
            if (dialog->isVisible()) // a name the dialog did not take: the test fails, not hangs
                dialog->reject();
        });
    };
    answerDialog("gui-setup");
    rig.window.findChild<QAction*>("mnuSetupSave")->trigger();
    ASSERT_TRUE(QFile::exists(rig.path("gui-setup.json"))); // else the Load dialog below would not take it
    EXPECT_FALSE(QFile::exists(rig.path("gui-setup")));
    EXPECT_EQ(QDir(rig.folder.path()).entryList({"*.json"}), QStringList{"gui-setup.json"}) << "what Load lists";

    rig.eval.regs.WriteReg(Smpl_Prd, 0x05);
    answerDialog("gui-setup.json");
    rig.window.findChild<QAction*>("mnuSetupLoad")->trigger();
    EXPECT_EQ(rig.reg(sim::addr::SmplPrd), 0x21);
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text.substr(0, rig.ui.messages[0].text.find('\n')),
              "Setup loaded from " + rig.path("gui-setup.json").toStdString() + ":");
}
