// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "support/register_writes.h"
#include "support/sim_rig.h"
#include "windows/frm_gpio_misc.h"

using namespace clinora;
using namespace clinora::testing;
namespace addr = clinora::sim::addr;

namespace {

using Answer = UserInterface::Answer;
using Buttons = UserInterface::Buttons;
using Writes = std::vector<std::uint16_t>;

// The simulated chip with the GPIO and MSC window opened on it.
struct GpioRig : SimRig {
    // Sets the three control registers, then opens the window as the menu does. The frame log
    // starts afresh after the activation.
    frmGpioMisc& open(std::uint16_t gpio, std::uint16_t msc, std::uint16_t alm = 0)
    {
        chip.pokeRegister(addr::GpioCtrl, gpio);
        chip.pokeRegister(addr::MscCtrl, msc);
        chip.pokeRegister(addr::AlmCtrl, alm);
        window = std::make_unique<frmGpioMisc>(eval, nullptr);
        window->Form_Activate();
        chip.clearFrameLog();
        return *window;
    }
    QString text(const char* name) const
    {
        if (auto* box = window->findChild<QLineEdit*>(QString::fromLatin1(name)))
            return box->text();
        auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(button, nullptr) << name;
        return button ? button->text() : QString();
    }
    void click(const char* name) { window->findChild<QPushButton*>(QString::fromLatin1(name))->click(); }
    Writes writes(std::uint8_t address) const { return registerWrites(chip, address); }

    std::unique_ptr<frmGpioMisc> window;
};

} // namespace

TEST(GpioWindowTest, DesignCaptionsBeforeTheFirstActivation)
{
    SimRig rig;
    QWidget main;
    main.move(60, 40);
    frmGpioMisc w(rig.eval, &main);
    EXPECT_EQ(w.windowTitle(), "GPIO & Misc Ctrl");
    EXPECT_EQ(w.pos(), main.pos());
    const std::pair<const char*, const char*> captions[] = {
        {"CmdDir0", "Input"},      {"CmdDir1", "Input"},          {"CmdDat0", "Low"},    {"CmdDat1", "Low"},
        {"CmdDatRdy", "Disabled"}, {"CmdCtrlPlry", "Active Low"}, {"CmdCtrlLn", "DIO0"}, {"cmdClose", "Close"},
    };
    for (auto [name, caption] : captions)
        EXPECT_EQ(w.findChild<QPushButton*>(QString::fromLatin1(name))->text(), caption) << name;
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("txtGpioCtrl"))->text(), "GpioCtrl");
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("txtMscCtrl"))->text(), "MscCtrl");
    EXPECT_TRUE(rig.chip.frameLog().empty());
}

TEST(GpioWindowTest, ActivationShowsBothRegistersAndMarksTheirPins)
{
    GpioRig rig;
    rig.open(0x0201, 0x0007);
    EXPECT_EQ(rig.text("CmdDir0"), "Output");
    EXPECT_EQ(rig.text("CmdDir1"), "Input");
    EXPECT_EQ(rig.text("CmdDat0"), "Low");
    EXPECT_EQ(rig.text("CmdDat1"), "High");
    EXPECT_EQ(rig.text("txtGpioCtrl"), "201h");
    EXPECT_EQ(rig.text("CmdCtrlLn"), "DIO-1");
    EXPECT_EQ(rig.text("CmdCtrlPlry"), "Active High");
    EXPECT_EQ(rig.text("CmdDatRdy"), "Enabled");
    EXPECT_EQ(rig.text("txtMscCtrl"), "7h");
    EXPECT_EQ(rig.eval.dio.DioUsage[0], DioOwnership::kGpio);
    EXPECT_EQ(rig.eval.dio.DioUsage[1], DioOwnership::kMsc);
    EXPECT_EQ(rig.eval.dio.GpioCtrlWord, 0x0201);
    EXPECT_EQ(rig.eval.dio.MscCtrlWord, 0x0007);
}

struct ClickCase {
    const char* name;
    std::uint16_t gpio, msc, alm;
    const char* button;
    std::vector<Answer> answers;
    const char* message; // nullptr: none
    Buttons buttons;
    std::vector<std::uint16_t> gpioWrites;
    std::vector<std::uint16_t> mscWrites;
};

class GpioClickTest : public ::testing::TestWithParam<ClickCase> {};

TEST_P(GpioClickTest, ButtonWritesItsBitOrRefusesOrAsks)
{
    const ClickCase c = GetParam();
    GpioRig rig;
    rig.open(c.gpio, c.msc, c.alm);
    rig.ui.answers.assign(c.answers.begin(), c.answers.end());
    rig.click(c.button);
    if (c.message == nullptr) {
        EXPECT_TRUE(rig.ui.messages.empty()) << c.name;
    } else {
        ASSERT_EQ(rig.ui.messages.size(), 1u) << c.name;
        EXPECT_EQ(rig.ui.messages[0].text, c.message) << c.name;
        EXPECT_EQ(rig.ui.messages[0].title, "Clinora Evaluation");
        EXPECT_EQ(rig.ui.messages[0].buttons, c.buttons) << c.name;
    }
    EXPECT_EQ(rig.writes(addr::GpioCtrl), c.gpioWrites) << c.name;
    EXPECT_EQ(rig.writes(addr::MscCtrl), c.mscWrites) << c.name;
    EXPECT_TRUE(rig.writes(addr::AlmCtrl).empty()) << c.name << ": the alarm keeps its register";
    if (c.gpioWrites.empty() && c.mscWrites.empty()) {
        EXPECT_TRUE(rig.chip.frameLog().empty()) << c.name << ": the window stays as it was";
    }
}

const char* const kAskGpio = "Dio Pin is already in use by GPIO..\nOk to Override?";
const char* const kAskAlarm = "Dio Pin is already in use by ALM_CTRL\nOk to Override?";

INSTANTIATE_TEST_SUITE_P(
    GpioClicks, GpioClickTest,
    ::testing::Values(
        // Levels: written whatever the direction and the owner.
        ClickCase{"DIO0 high", 0x0001, 0x0000, 0x0000, "CmdDat0", {}, nullptr, Buttons::Ok, {0x0101}, {}},
        ClickCase{"DIO1 high on an input", 0x0000, 0x0005, 0x0000, "CmdDat1", {}, nullptr, Buttons::Ok, {0x0200}, {}},
        ClickCase{"DIO1 low", 0x0302, 0x0000, 0x0000, "CmdDat1", {}, nullptr, Buttons::Ok, {0x0102}, {}},
        // Directions.
        ClickCase{"DIO0 output", 0x0000, 0x0000, 0x0000, "CmdDir0", {}, nullptr, Buttons::Ok, {0x0001}, {}},
        ClickCase{"DIO0 output, MSC holds it",
                  0x0000,
                  0x0004,
                  0x0000,
                  "CmdDir0",
                  {},
                  "DIO 0 is already in use by MSC_CTRL\nPlease disable the MSC_CTRL output first.",
                  Buttons::Ok,
                  {},
                  {}},
        ClickCase{"DIO0 output, alarm holds it",
                  0x0000,
                  0x0000,
                  0x0004,
                  "CmdDir0",
                  {},
                  "Dio0 is already in use by ALM_CTRL\nPlease use the Alarms menu to disable the alarm DIO first",
                  Buttons::Ok,
                  {},
                  {}},
        ClickCase{"DIO1 output, MSC holds it",
                  0x0000,
                  0x0005,
                  0x0000,
                  "CmdDir1",
                  {},
                  "DIO 1 is already in use by MSC_CTRL\nPlease disable the MSC_CTRL output first.",
                  Buttons::Ok,
                  {},
                  {}},
        ClickCase{"DIO1 output, alarm holds it",
                  0x0000,
                  0x0000,
                  0x0005,
                  "CmdDir1",
                  {},
                  "Dio1 is already in use by ALM_CTRL\nPlease use the Alarms menu to disable the alarm DIO first",
                  Buttons::Ok,
                  {},
                  {}},
        ClickCase{
            "DIO1 output, alarm on DIO0", 0x0000, 0x0000, 0x0004, "CmdDir1", {}, nullptr, Buttons::Ok, {0x0002}, {}},
        ClickCase{
            "DIO0 input is never refused", 0x0301, 0x0004, 0x0004, "CmdDir0", {}, nullptr, Buttons::Ok, {0x0300}, {}},
        // The data-ready output.
        ClickCase{"enable, free line", 0x0000, 0x0000, 0x0000, "CmdDatRdy", {}, nullptr, Buttons::Ok, {}, {0x0004}},
        ClickCase{"enable on the alarm's pin, No",
                  0x0000,
                  0x0000,
                  0x0004,
                  "CmdDatRdy",
                  {Answer::No},
                  kAskAlarm,
                  Buttons::YesNo,
                  {},
                  {}},
        ClickCase{"enable on the alarm's pin, Yes",
                  0x0000,
                  0x0000,
                  0x0004,
                  "CmdDatRdy",
                  {Answer::Yes},
                  kAskAlarm,
                  Buttons::YesNo,
                  {},
                  {0x0004}},
        ClickCase{"enable on a GPIO output, No",
                  0x0002,
                  0x0001,
                  0x0000,
                  "CmdDatRdy",
                  {Answer::No},
                  kAskGpio,
                  Buttons::YesNo,
                  {},
                  {}},
        ClickCase{"enable on a GPIO output, Yes",
                  0x0002,
                  0x0001,
                  0x0000,
                  "CmdDatRdy",
                  {Answer::Yes},
                  kAskGpio,
                  Buttons::YesNo,
                  {},
                  {0x0005}},
        ClickCase{"disable keeps the self-test bit",
                  0x0000,
                  0x0106,
                  0x0000,
                  "CmdDatRdy",
                  {},
                  nullptr,
                  Buttons::Ok,
                  {},
                  {0x0102}},
        ClickCase{"polarity high", 0x0000, 0x0100, 0x0000, "CmdCtrlPlry", {}, nullptr, Buttons::Ok, {}, {0x0102}},
        ClickCase{"polarity low", 0x0000, 0x0106, 0x0000, "CmdCtrlPlry", {}, nullptr, Buttons::Ok, {}, {0x0104}},
        // Moving the data-ready line.
        ClickCase{"move while disabled never asks",
                  0x0003,
                  0x0000,
                  0x0005,
                  "CmdCtrlLn",
                  {},
                  nullptr,
                  Buttons::Ok,
                  {},
                  {0x0001}},
        ClickCase{"move back while disabled never asks",
                  0x0003,
                  0x0001,
                  0x0004,
                  "CmdCtrlLn",
                  {},
                  nullptr,
                  Buttons::Ok,
                  {},
                  {0x0000}},
        ClickCase{"move to DIO1 held by GPIO, No",
                  0x0002,
                  0x0004,
                  0x0000,
                  "CmdCtrlLn",
                  {Answer::No},
                  "Dio 1 Pin is already in use by GPIO_CTRL..\nOk to Override?",
                  Buttons::YesNo,
                  {},
                  {}},
        ClickCase{"move to DIO1 held by GPIO, Yes",
                  0x0002,
                  0x0004,
                  0x0000,
                  "CmdCtrlLn",
                  {Answer::Yes},
                  "Dio 1 Pin is already in use by GPIO_CTRL..\nOk to Override?",
                  Buttons::YesNo,
                  {},
                  {0x0005}},
        ClickCase{"move to DIO1 held by the alarm, Yes",
                  0x0000,
                  0x0004,
                  0x0005,
                  "CmdCtrlLn",
                  {Answer::Yes},
                  "Dio1 Pin is already in use by ALM_CTRL..\nOk to Override?",
                  Buttons::YesNo,
                  {},
                  {0x0005}},
        ClickCase{"move to DIO0 held by GPIO, No",
                  0x0001,
                  0x0005,
                  0x0000,
                  "CmdCtrlLn",
                  {Answer::No},
                  "Dio0 Pin is already in use by GPIO_CTRL..\nOk to Override?",
                  Buttons::YesNo,
                  {},
                  {}},
        ClickCase{"move to DIO0 held by the alarm, No",
                  0x0000,
                  0x0005,
                  0x0004,
                  "CmdCtrlLn",
                  {Answer::No},
                  "Dio0 Pin is already in use by ALM_CTRL\nOk to Override?",
                  Buttons::YesNo,
                  {},
                  {}},
        ClickCase{"move to DIO0 held by the alarm, Yes",
                  0x0000,
                  0x0107,
                  0x0004,
                  "CmdCtrlLn",
                  {Answer::Yes},
                  "Dio0 Pin is already in use by ALM_CTRL\nOk to Override?",
                  Buttons::YesNo,
                  {},
                  {0x0106}}));

TEST(GpioWindowTest, CaptionsFollowTheChipAfterEveryWrite)
{
    GpioRig rig;
    rig.open(0x0000, 0x0000);
    rig.click("CmdDir1");
    rig.click("CmdDat1");
    rig.click("CmdDatRdy");
    rig.click("CmdCtrlPlry");
    EXPECT_EQ(rig.text("CmdDir1"), "Output");
    EXPECT_EQ(rig.text("CmdDat1"), "High");
    EXPECT_EQ(rig.text("txtGpioCtrl"), "202h");
    EXPECT_EQ(rig.text("CmdDatRdy"), "Enabled");
    EXPECT_EQ(rig.text("CmdCtrlPlry"), "Active High");
    EXPECT_EQ(rig.text("txtMscCtrl"), "6h");
    EXPECT_EQ(rig.chip.peekRegister(addr::GpioCtrl), 0x0202);
    EXPECT_EQ(rig.chip.peekRegister(addr::MscCtrl), 0x0006);
    EXPECT_TRUE(rig.chip.dioLevel(1)) << "DIO1 is an output driven high";
}

TEST(GpioWindowTest, APinLetGoIsFreeAtOnce)
{
    GpioRig rig;
    rig.open(0x0000, 0x0004);
    rig.click("CmdDir0");
    ASSERT_EQ(rig.ui.messages.size(), 1u) << "data ready holds DIO0";
    rig.click("CmdDatRdy"); // disable the data-ready output
    rig.click("CmdDir0");
    EXPECT_EQ(rig.ui.messages.size(), 1u) << "no second refusal";
    EXPECT_EQ(rig.writes(addr::GpioCtrl), Writes{0x0001});
    EXPECT_EQ(rig.eval.dio.DioUsage[0], DioOwnership::kGpio);
}

TEST(GpioWindowTest, EveryWriteIsFollowedByItsPauseBeforeTheReadBack)
{
    GpioRig rig;
    rig.loop.clock = &rig.clock;
    rig.loop.secondsPerPass = 1e-5; // one pass per 10 us
    rig.open(0x0000, 0x0000);
    struct Step {
        const char* button;
        std::uint8_t address;
        double pause;
    };
    for (const Step& s : {Step{"CmdDat0", addr::GpioCtrl, 0.050}, Step{"CmdDir0", addr::GpioCtrl, 0.150},
                          Step{"CmdDatRdy", addr::MscCtrl, 0.150}}) {
        rig.chip.clearFrameLog();
        rig.click(s.button);
        const auto& log = rig.chip.frameLog();
        const auto lowByte = std::find_if(log.begin(), log.end(), [&](const sim::FrameRecord& f) {
            return (f.mosi & 0xFF00) == (0x8000 | (s.address << 8));
        });
        ASSERT_NE(lowByte, log.end()) << s.button;
        const auto readBack =
            std::find_if(lowByte, log.end(), [&](const sim::FrameRecord& f) { return f.mosi == (s.address << 8); });
        ASSERT_NE(readBack, log.end()) << s.button;
        EXPECT_GE(readBack->time - lowByte->time, s.pause) << s.button;
        // The pin record is read first: Msc_Ctrl comes back after Gpio_Ctrl and Alm_Ctrl, each
        // read a few milliseconds of bit-banging on this simulated port.
        EXPECT_LT(readBack->time - lowByte->time, s.pause + 0.05) << s.button;
    }
}

TEST(GpioWindowTest, CloseHidesAndKeepsTheWindowTheCloseBoxUnloadsIt)
{
    SimRig rig;
    QWidget main;
    main.move(30, 20);
    auto findWindow = [&main] { return main.findChild<frmGpioMisc*>(QString(), Qt::FindDirectChildrenOnly); };

    QTimer::singleShot(0, &main, [&] { findWindow()->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click(); });
    frmGpioMisc::open(rig.eval, &main);
    frmGpioMisc* kept = findWindow();
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->isVisible());
    EXPECT_EQ(kept->pos(), QPoint(30, 20));

    main.move(300, 200);
    rig.chip.pokeRegister(addr::GpioCtrl, 0x0002);
    QTimer::singleShot(0, &main, [&] {
        EXPECT_EQ(findWindow(), kept);
        EXPECT_EQ(kept->pos(), QPoint(30, 20)) << "not loaded again: it keeps its place";
        EXPECT_EQ(kept->findChild<QPushButton*>(QStringLiteral("CmdDir1"))->text(), "Output") << "activated again";
        kept->close();
    });
    frmGpioMisc::open(rig.eval, &main);
    EXPECT_EQ(findWindow(), nullptr) << "unloaded by the close box";
}
