// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <string>
#include <vector>

#include "evaluation/key_code.h"
#include "support/sim_rig.h"
#include "windows/frm_about.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

// Tests the About window against a simulated chip: register words are put into the chip, the
// window is shown or activated, and its labels or the frames it sent are compared. An activation
// writes the key, reads four registers, writes zero over the key and fills the labels. Further
// tests replace the route by a failing one or select no interface, where the labels must fall back
// to zeros.
struct AboutRig : SimRig {
    AboutRig() { mainWindow.move(90, 70); }

    // Finds the label by its object name. A missing one fails the test and gives an empty text, so
    // the remaining checks still run without a null pointer.
    QString shown(const frmAbout& about, const char* name) const
    {
        auto* label = about.findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label != nullptr ? label->text() : QString();
    }
    // Keeps only the words sent to the chip, in order, so a test can compare the whole exchange
    // with one list.
    std::vector<std::uint16_t> frames() const
    {
        std::vector<std::uint16_t> out;
        for (const auto& f : chip.frameLog())
            out.push_back(f.mosi);
        return out;
    }

    // Serves as parent of the window under test. The tests declare that window after the rig, so
    // it is destroyed before its parent.
    QWidget mainWindow;
};

} // namespace

TEST(FrmAboutTest, DecodesTheProductInformation)
{
    struct Case {
        std::uint16_t revDay, monthYear, endurance, productId;
        const char *revision, *date, *flash, *product;
    };
    // The digits are read as decimal, not converted from hex: 0x1512 holds day 15 and revision
    // 1.2, 0x0711 year 07 and month 11. Revision 0x10 shows as "1" without a fraction. The flash
    // and product numbers are plain values, so 0x3F0A gives 16138.
    const Case cases[] = {
        {0x1512, 0x0711, 3, 0x3F0A, "1.2", "11/15/2007", "3", "16138"},
        {0x0110, 0x0901, 0, 1, "1", "1/1/2009", "0", "1"},
        {0x3115, 0x2412, 0xFFFF, 0xFFFF, "1.5", "12/31/2024", "65535", "65535"},
        {0x001A, 0x0000, 17, 0, "2", "0/0/2000", "17", "0"}, // a group above 9 keeps its value
    };
    for (const Case& c : cases) {
        AboutRig rig;
        rig.chip.pokeRegister(sim::addr::RevDay, c.revDay);
        rig.chip.pokeRegister(sim::addr::MonthYear, c.monthYear);
        rig.chip.pokeRegister(sim::addr::Endurance, c.endurance);
        rig.chip.pokeRegister(sim::addr::ProductId, c.productId);
        frmAbout about(rig.eval, &rig.mainWindow);
        about.show(); // each showing reads the chip
        EXPECT_EQ(rig.shown(about, "LblDutRev"), c.revision) << c.revDay;
        EXPECT_EQ(rig.shown(about, "LblDutDate"), c.date) << c.revDay;
        EXPECT_EQ(rig.shown(about, "LblFlashWrites"), c.flash) << c.revDay;
        EXPECT_EQ(rig.shown(about, "lblProdID"), c.product) << c.revDay;
    }
}

TEST(FrmAboutTest, RevisionUsesTheLocalesDecimalSeparator)
{
    EXPECT_EQ(revisionText(0x0015, QLatin1Char(',')), "1,5");
    EXPECT_EQ(revisionText(0x0099, QLatin1Char('.')), "9.9");
    // Digits above 9 carry over: 15 plus 15 tenths is 16.5.
    EXPECT_EQ(revisionText(0x00FF, QLatin1Char('.')), "16.5");
    // Day 09 comes from the high byte of the first word, month 12 and year 99 from the second;
    // 2000 is added to every year, so 99 means 2099.
    EXPECT_EQ(productDateText(0x0900, 0x9912), "12/9/2099");
}

TEST(FrmAboutTest, ShowsTitleAndVersionAndDashesUntilShown)
{
    AboutRig rig;
    frmAbout about(rig.eval, &rig.mainWindow);
    EXPECT_EQ(about.windowTitle(), "About Clinora Evaluation");
    // The rig moved the main window to 90, 70, so this cannot pass merely because both windows sit
    // at the origin.
    EXPECT_EQ(about.pos(), rig.mainWindow.pos());
    EXPECT_EQ(rig.shown(about, "lblTitle"), "ORVANE EVALUATION SOFTWARE");
    EXPECT_TRUE(about.findChild<QLabel*>(QStringLiteral("lblTitle"))->font().bold());
    EXPECT_EQ(rig.shown(about, "lblVersion"), QString::fromLatin1(CLINORA_VERSION));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(rig.shown(about, "lblVersion")).hasMatch());
    EXPECT_EQ(rig.shown(about, "Label0"), "Software Version");
    EXPECT_EQ(rig.shown(about, "Label4"), "Flash Cycles");
    // The window exists but was not shown yet, so nothing has been read and the placeholders are
    // still there.
    EXPECT_EQ(rig.shown(about, "LblDutRev"), "----------");
    EXPECT_EQ(rig.shown(about, "LblFlashWrites"), "---------");
    EXPECT_FALSE(rig.shown(about, "lblDisclaimer").isEmpty());
}

TEST(FrmAboutTest, WritesTheKeyBeforeTheReadsAndZeroAfterThem)
{
    AboutRig rig;
    rig.eval.keyCode.key = 0x1234;
    frmAbout about(rig.eval, &rig.mainWindow);
    // Drops whatever was sent so far, so that the list below holds the frames of the activation
    // alone.
    rig.chip.clearFrameLog();
    about.Form_Activate();

    // KeyCode goes in low byte first; then Rev_Day, Month_Year, ENDURANCE, PRODUCT_ID.
    const std::vector<std::uint16_t> expected{0xD034, 0xD112, 0x5200, 0x0000, 0x5400, 0x0000,
                                              0x0000, 0x0000, 0x5600, 0x0000, 0xD000, 0xD100};
    // The key 0x1234 leaves as 0xD034 and 0xD112. Each read takes two frames, the address and a
    // 0x0000 that fetches the reply; ENDURANCE has address 0, hence three zero frames between
    // 0x5400 and 0x5600. The last two frames clear the key.
    EXPECT_EQ(rig.frames(), expected);
    EXPECT_EQ(rig.chip.peekRegister(sim::addr::KeyCode), 0);
    EXPECT_TRUE(rig.ui.messages.empty());
}

TEST(FrmAboutTest, TheKeyIsWrittenAndClearedAlsoWhenTheReadsBringNothing)
{
    AboutRig rig;
    ScriptedRoute route;
    route.ok = false; // the adapter fails every transfer
    // Selects the adapter, so that the transfers take the scripted route and not the simulated
    // chip.
    rig.eval.settings.Interface = Settings::kUsbAdapter;
    rig.eval.regs.setAdapterRoute(&route);
    frmAbout about(rig.eval, &rig.mainWindow);
    about.Form_Activate();

    // Two frames write the key and two clear it. The number of reads between them is left open,
    // and the check keeps the indexes below in range.
    ASSERT_GE(route.frames.size(), 4u);
    const std::uint16_t key = KeyCodeSetting::kDefault;
    EXPECT_EQ(route.frames[0], 0xD000 | (key & 0xFF));
    EXPECT_EQ(route.frames[1], 0xD100 | (key >> 8));
    // The key is cleared although every transfer before it failed, so a failed read must not end
    // the activation early.
    EXPECT_EQ(route.frames[route.frames.size() - 2], 0xD000);
    EXPECT_EQ(route.frames.back(), 0xD100);
    // A failed read counts as 0, which decodes to the date 0/0/2000; the dashes do not come back.
    EXPECT_EQ(rig.shown(about, "LblDutRev"), "0");
    EXPECT_EQ(rig.shown(about, "LblDutDate"), "0/0/2000");
    EXPECT_EQ(rig.shown(about, "LblFlashWrites"), "0");
    EXPECT_EQ(rig.shown(about, "lblProdID"), "0");
}

TEST(FrmAboutTest, WithoutAnInterfaceShowsZeros)
{
    AboutRig rig;
    rig.eval.settings.Interface = Settings::kNoInterface;
    frmAbout about(rig.eval, &rig.mainWindow);
    about.Form_Activate();
    EXPECT_EQ(rig.shown(about, "LblDutRev"), "0");
    EXPECT_EQ(rig.shown(about, "LblDutDate"), "0/0/2000");
    EXPECT_EQ(rig.shown(about, "lblProdID"), "0");
    // Without an interface nothing is sent at all, not even the key.
    EXPECT_EQ(rig.chip.frameCount(), 0u);
}

TEST(FrmAboutTest, OpenShowsItModallyAndOkEndsIt)
{
    AboutRig rig;
    QString shownDate;
    bool modal = false;
    // Has to be queued before open(), which returns only when the window is closed; the timer
    // fires inside its event loop, and the click on OK lets it return.
    QTimer::singleShot(0, &rig.mainWindow, [&] {
        auto* about = rig.mainWindow.findChild<frmAbout*>();
        ASSERT_NE(about, nullptr);
        modal = about->isModal();
        // The text is copied before the click, because the window no longer exists once open() has
        // returned.
        shownDate = about->findChild<QLabel*>(QStringLiteral("LblDutDate"))->text();
        about->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    });
    frmAbout::open(rig.eval, &rig.mainWindow);
    EXPECT_TRUE(modal);
    EXPECT_EQ(shownDate, "3/14/2024"); // the simulated chip's production date
    EXPECT_EQ(rig.mainWindow.findChild<frmAbout*>(), nullptr) << "OK ends the window";
}
