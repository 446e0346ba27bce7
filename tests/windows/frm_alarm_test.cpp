// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/frm_main.h"
#include "support/register_writes.h"
#include "support/sim_rig.h"
#include "support/widgets.h"
#include "widgets/indicator.h"
#include "windows/frm_alarm.h"

using namespace clinora;
using namespace clinora::testing;
namespace addr = clinora::sim::addr;

namespace {

using Answer = UserInterface::Answer;
using Buttons = UserInterface::Buttons;

// The simulated chip with the Alarms window opened on it.
struct AlarmRig : SimRig {
    // Opens the window as the menu does: load, then activation. The frame log starts afresh
    // after the activation, so that a test sees only what its own actions write.
    FrmAlarm& open(bool keepLog = false)
    {
        // The new window is built before the assignment destroys the previous one, so reopening
        // briefly has two windows on the same eval. A reopened window therefore shares no widgets
        // with the old one, and what it shows has to come from the chip or from eval.
        window = std::make_unique<FrmAlarm>(eval, nullptr);
        window->Form_Activate();
        // Activation reads registers and can also write them when a bar moves. Pass keepLog as
        // true when those frames are what the test is about.
        if (!keepLog)
            chip.clearFrameLog();
        return *window;
    }

    template <class T>
    T* find(const char* name) const
    {
        return findControl<T>(*window, name);
    }
    // Tries the name as a line edit, then a push button, then a label, so one call serves all
    // three kinds. The first two lookups go straight to findChild because a miss there is normal
    // and just moves on to the next kind.
    QString text(const char* name) const
    {
        if (auto* box = window->findChild<QLineEdit*>(QString::fromLatin1(name)))
            return box->text();
        if (auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name)))
            return button->text();
        return find<QLabel>(name)->text();
    }
    void click(const char* name) { find<QPushButton>(name)->click(); }
    // A source picked from the list by the user.
    void choose(const char* list, int index)
    {
        // setCurrentIndex on its own emits no activated signal; Qt keeps that one for a choice
        // made by the user. Emitting it by hand is what makes this a user's pick, and
        // SourceSetFromCodeWritesNothing covers the case without it.
        auto* combo = find<QComboBox>(list);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // The user types `text` into a box; the last key is released.
    void type(const char* name, const QString& text, Qt::Key lastKey = Qt::Key_0)
    {
        // setText replaces the whole content without any key event, so the handler under test sees
        // only the single release that follows. The default key is a digit because some keys, such
        // as Enter and the arrows, are treated differently by the sample boxes.
        auto* box = find<QLineEdit>(name);
        box->setText(text);
        QKeyEvent release(QEvent::KeyRelease, lastKey, Qt::NoModifier);
        // sendEvent delivers synchronously and takes no ownership, so the event can live on the
        // stack and the handler has finished when type() returns.
        QCoreApplication::sendEvent(box, &release);
    }
    int bar(const char* name) const { return find<QScrollBar>(name)->value(); }
    // The values written to one register since the frame log was last cleared, in order. Comparing
    // against a full Writes list also proves that no extra write took place.
    std::vector<std::uint16_t> writes(std::uint8_t address) const { return registerWrites(chip, address); }

    // As a member of the derived struct it is destroyed before the SimRig base, so the window goes
    // away while eval and the chip still exist.
    std::unique_ptr<FrmAlarm> window;
};

using Writes = std::vector<std::uint16_t>;

} // namespace

// ---- Load and activation ------------------------------------------------------------------------

TEST(AlarmWindowTest, LoadsAtTheMainWindowsPlaceWithTheSourceListsAndDesignCaptions)
{
    // A plain SimRig is used because AlarmRig::open would also activate the window, and this test
    // looks at the state before activation.
    SimRig rig;
    QWidget main;
    // Moved away from the origin so that equal positions can't come from two widgets that both sit
    // at their default place.
    main.move(140, 90);
    FrmAlarm w(rig.eval, &main);
    EXPECT_EQ(w.pos(), main.pos());
    EXPECT_EQ(w.windowTitle(), "Alarms");
    for (const char* list : {"cmbSource1", "cmbSource2"}) {
        auto* combo = w.findChild<QComboBox*>(QString::fromLatin1(list));
        ASSERT_NE(combo, nullptr);
        // The index in this list is the number stored in the source fields of AlmCtrl, so the
        // order matters as much as the texts: index 2 must be X-Accel because a field value of 2
        // selects it.
        QStringList entries;
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
        EXPECT_EQ(entries,
                  (QStringList{"Disabled", "PS", "X-Accel", "Y-Accel", "Aux_ADC", "Temp", "X-Incl", "Y-Incl"}));
    }
    // Object names are matched case-sensitively, and the two alarms are spelled differently:
    // txtMag1lsb but txtMag2Lsb. The hexadecimal boxes start as "h0", while values read from the
    // chip carry the h at the end, which lets other tests tell a load-time text from a refreshed
    // one.
    const std::pair<const char*, const char*> texts[] = {
        {"txtSamp1Lsb", "0"},  {"txtSamp1hex", "h0"}, {"txtSamp2Lsb", "0"}, {"txtSamp2hex", "h0"},
        {"txtMag1units", "0"}, {"txtMag2units", "0"}, {"txtMag1lsb", ""},   {"txtMag2Lsb", ""},
    };
    for (auto [name, expected] : texts)
        EXPECT_EQ(w.findChild<QLineEdit*>(QString::fromLatin1(name))->text(), expected) << name;
    const std::pair<const char*, const char*> captions[] = {
        {"cmdMode1", "Fixed Thresh"},
        {"cmdMode2", "Fixed Thresh"},
        {"cmdAlarmOut", "Disabled"},
        {"cmdAlarmPolarity", "Active Low"},
        {"cmdAlarmPin", "DIO0"},
        {"cmdGT1", "<"},
        {"cmdGT2", "<"},
    };
    for (auto [name, expected] : captions)
        EXPECT_EQ(w.findChild<QPushButton*>(QString::fromLatin1(name))->text(), expected) << name;
    EXPECT_TRUE(rig.chip.frameLog().empty()) << "loading reads nothing";
}

// 0x8A05 splits into 8, A and 05. Bit 15 sets alarm 2 to rate of change with source 0 in bits 12
// to 14; A is bit 11, rate of change for alarm 1, plus source 2, X-Accel, in bits 8 to 10. In 05,
// bit 2 enables the output, bit 1 is clear for active low and bit 0 selects DIO1.
TEST(AlarmWindowTest, ActivationShowsAlmCtrlAndWritesNothingToIt)
{
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmCtrl, 0x8A05);
    // Both pins are marked wrongly on purpose, while GpioCtrl is not set up to claim them, so
    // activation has to replace the marks and not merely add its own.
    rig.eval.dio.DioUsage = {DioOwnership::kGpio, DioOwnership::kGpio};
    // The log is kept because the claim that activation writes nothing to AlmCtrl can only be
    // checked on the frames of the activation itself.
    rig.open(true);

    EXPECT_EQ(rig.text("txtAlmCtrl"), "8A05h");
    EXPECT_EQ(rig.text("txtAlmCtrl2"), "8A05h");
    EXPECT_EQ(rig.find<QComboBox>("cmbSource1")->currentText(), "X-Accel");
    EXPECT_EQ(rig.text("LblA1units"), "g");
    EXPECT_EQ(rig.text("cmdMode1"), "Rate of Change");
    EXPECT_EQ(rig.find<QComboBox>("cmbSource2")->currentText(), "Disabled");
    EXPECT_EQ(rig.text("LblA2units"), "noSrc");
    EXPECT_EQ(rig.text("cmdMode2"), "Rate of Change");
    EXPECT_EQ(rig.text("cmdAlarmOut"), "Enabled");
    EXPECT_EQ(rig.text("cmdAlarmPolarity"), "Active Low");
    EXPECT_EQ(rig.text("cmdAlarmPin"), "DIO-1");
    EXPECT_EQ(rig.window->AlarmSource1, 2);
    EXPECT_EQ(rig.window->AlarmSource2, 0);
    EXPECT_EQ(rig.eval.dio.AlmCtrlWord, 0x8A05);
    // The record is recomputed from the chip: the stale GPIO marks are gone.
    EXPECT_EQ(rig.eval.dio.DioUsage[0], DioOwnership::kFree);
    EXPECT_EQ(rig.eval.dio.DioUsage[1], DioOwnership::kAlarm);
    EXPECT_TRUE(rig.writes(addr::AlmCtrl).empty());
    EXPECT_TRUE(rig.ui.messages.empty());
}

// The state has to travel through the chip. The click sets bit 11, turning 0x0600 into 0x0E00, and
// the second open() builds a fresh window that can show rate of change only by reading that
// register.
TEST(AlarmWindowTest, ModeAndSourceSurviveClosingAndReopening)
{
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmCtrl, 0x0600);
    rig.open();
    rig.click("cmdMode1");
    EXPECT_EQ(rig.writes(addr::AlmCtrl), Writes{0x0E00});
    // Drops the write made by the click, so that the final check covers the reopening alone.
    rig.chip.clearFrameLog();
    rig.open(true);
    EXPECT_EQ(rig.text("cmdMode1"), "Rate of Change");
    EXPECT_EQ(rig.find<QComboBox>("cmbSource1")->currentText(), "X-Incl");
    EXPECT_TRUE(rig.writes(addr::AlmCtrl).empty());
}

// ---- Sources and modes --------------------------------------------------------------------------

struct SourceCase {
    // AlmCtrl before the window opens. Starting from 0x0000, 0xFFFF and a mixed value shows that
    // the bits outside the changed field are kept both when set and when clear.
    std::uint16_t start;
    const char* list;
    int index;
    std::uint16_t written;
    const char* units;
};

class AlarmSourceTest : public ::testing::TestWithParam<SourceCase> {};

// Choosing a source replaces the alarm's whole four-bit field, mode bit included. With 0x8A05 and
// source 5 for alarm 1, the A (mode bit plus source 2) becomes 5, giving 0x8505; source 7 for
// alarm 2 turns the leading 8 into 7, giving 0x7A05. The other alarm and the output bits stay as
// they were.
TEST_P(AlarmSourceTest, ChosenSourceIsWrittenAndItsAlarmReturnsToFixedThreshold)
{
    const SourceCase c = GetParam();
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmCtrl, c.start);
    rig.open();
    rig.choose(c.list, c.index);
    EXPECT_EQ(rig.writes(addr::AlmCtrl), Writes{c.written});
    EXPECT_EQ(rig.chip.peekRegister(addr::AlmCtrl), c.written);
    // The list name decides which alarm's label, button and member are checked, so a row for
    // either alarm runs through the same body.
    const bool first = QLatin1String(c.list) == QLatin1String("cmbSource1");
    EXPECT_EQ(rig.text(first ? "LblA1units" : "LblA2units"), c.units);
    EXPECT_EQ(rig.text(first ? "cmdMode1" : "cmdMode2"), "Fixed Thresh");
    EXPECT_EQ(first ? rig.window->AlarmSource1 : rig.window->AlarmSource2, c.index);
    // The digits are upper-cased before the suffix is added, since the window shows a small h
    // after capital digits, as in 8A05h.
    EXPECT_EQ(rig.text("txtAlmCtrl2"), QString::number(c.written, 16).toUpper() + "h");
}

// Source 0 from 0xFFFF gives 0xF0FF: disabling a source clears the mode bit too, leaving nothing
// of the field behind.
INSTANTIATE_TEST_SUITE_P(AlarmSources, AlarmSourceTest,
                         ::testing::Values(SourceCase{0x8A05, "cmbSource1", 5, 0x8505, "DegC"},
                                           SourceCase{0x8A05, "cmbSource2", 7, 0x7A05, "Deg"},
                                           SourceCase{0x0000, "cmbSource1", 1, 0x0100, "V"},
                                           SourceCase{0x0000, "cmbSource2", 4, 0x4000, "V"},
                                           SourceCase{0xFFFF, "cmbSource1", 0, 0xF0FF, "noSrc"},
                                           SourceCase{0xFFFF, "cmbSource2", 3, 0x3FFF, "g"}));

// Guards the split between the list's two signals. The window sets the list itself when it shows
// the chip's state, and if a change of index alone caused a write, merely opening the window would
// reset the alarm's mode bit.
TEST(AlarmWindowTest, SourceSetFromCodeWritesNothing)
{
    AlarmRig rig;
    rig.open();
    rig.find<QComboBox>("cmbSource1")->setCurrentIndex(3);
    EXPECT_TRUE(rig.chip.frameLog().empty());
}

// Each click flips one bit of the value the chip holds at that moment: 0x2301 becomes 0x2B01 with
// bit 11, then 0xAB01 with bit 15, then 0xA301 when bit 11 is cleared again. A button working from
// the word read at activation would write 0x2B00 first and lose the foreign change in bit 0.
TEST(AlarmWindowTest, ModeButtonsToggleBits11And15FromWhatTheChipHolds)
{
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmCtrl, 0x2300);
    rig.open();
    // Something else changed the register since the window read it: the button starts from the chip.
    rig.chip.pokeRegister(addr::AlmCtrl, 0x2301);
    rig.click("cmdMode1");
    rig.click("cmdMode2");
    rig.click("cmdMode1");
    EXPECT_EQ(rig.writes(addr::AlmCtrl), (Writes{0x2B01, 0xAB01, 0xA301}));
    EXPECT_EQ(rig.text("cmdMode1"), "Fixed Thresh");
    EXPECT_EQ(rig.text("cmdMode2"), "Rate of Change");
}

// ---- The alarm output ---------------------------------------------------------------------------

struct OutputCase {
    const char* name;
    // Together these decide who owns each pin. In AlmCtrl bit 2 enables the output and bit 0 picks
    // the pin; GpioCtrl bits 0 and 1 claim DIO0 and DIO1; in MscCtrl 0x0004 holds DIO0 and 0x0005
    // holds DIO1.
    std::uint16_t almCtrl, gpioCtrl, mscCtrl;
    const char* button;
    // Replies for the questions the click raises, used in order. Rows that end in a plain notice
    // or in no message leave this empty.
    std::vector<Answer> answers;
    const char* message; // nullptr: no message
    // Compared only when a message is expected; in rows with nullptr the value just fills the
    // field.
    Buttons buttons;
    // The expected writes to AlmCtrl. An empty list stands for a refusal and also makes the test
    // require that no frame at all was sent.
    std::vector<std::uint16_t> written;
};

class AlarmOutputTest : public ::testing::TestWithParam<OutputCase> {};

// A pin held by MSC is refused outright, while one held by GPIO can be taken after a Yes. The
// registers must be set before open(), because activation is what fills the ownership record the
// buttons consult.
TEST_P(AlarmOutputTest, PinOwnershipDecidesBeforeTheOutputTakesAPin)
{
    const OutputCase c = GetParam();
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmCtrl, c.almCtrl);
    rig.chip.pokeRegister(addr::GpioCtrl, c.gpioCtrl);
    rig.chip.pokeRegister(addr::MscCtrl, c.mscCtrl);
    rig.open();
    rig.ui.answers.assign(c.answers.begin(), c.answers.end());
    rig.click(c.button);

    if (c.message == nullptr) {
        EXPECT_TRUE(rig.ui.messages.empty()) << c.name;
    } else {
        // This has to be an ASSERT: it leaves the test before messages[0] is read from an empty
        // list.
        ASSERT_EQ(rig.ui.messages.size(), 1u) << c.name;
        EXPECT_EQ(rig.ui.messages[0].text, c.message) << c.name;
        EXPECT_EQ(rig.ui.messages[0].title, "Clinora Evaluation");
        EXPECT_EQ(rig.ui.messages[0].buttons, c.buttons) << c.name;
    }
    EXPECT_EQ(rig.writes(addr::AlmCtrl), c.written) << c.name;
    EXPECT_TRUE(rig.writes(addr::GpioCtrl).empty() && rig.writes(addr::MscCtrl).empty())
        << "the other owner keeps its pin";
    // The decision rests on the record made at activation, so a refused click leaves the bus
    // silent. An accepted one does produce frames, which is why the check applies only to rows
    // without a write.
    if (c.written.empty()) {
        EXPECT_EQ(rig.chip.frameLog().size(), 0u) << c.name << ": a refusal reads nothing either";
    }
}

// Enabling uses this one text for both pins, whereas moving the output names the pin in its
// message. The strings are compared exactly, double full stops, spaces and line breaks included.
const char* const kMscRefusal =
    "Dio pin is already in use by Msc_Ctrl.. \nPlease disable Msc_Ctrl in the GPIO/MSC menu first";
const char* const kGpioQuestion = "Dio Pin is already in use by GPIO.. OK to override";

// Ownership counts only when the output is enabled or is being enabled. The two "move while
// disabled" rows aim at pins held by others and still pass without a message, and "disable"
// succeeds although MSC holds the same pin. For "enable DIO1, MSC on the other pin", 0x0003
// becomes 0x0007 because 0x0004 in MscCtrl concerns DIO0 alone.
INSTANTIATE_TEST_SUITE_P(
    AlarmOutput, AlarmOutputTest,
    ::testing::Values(
        OutputCase{"enable, free pin", 0x0000, 0x0000, 0x0000, "cmdAlarmOut", {}, nullptr, Buttons::Ok, {0x0004}},
        OutputCase{
            "enable on DIO0 held by MSC", 0x0000, 0x0000, 0x0004, "cmdAlarmOut", {}, kMscRefusal, Buttons::Ok, {}},
        OutputCase{
            "enable on DIO1 held by MSC", 0x0001, 0x0000, 0x0005, "cmdAlarmOut", {}, kMscRefusal, Buttons::Ok, {}},
        OutputCase{"enable on GPIO pin, No",
                   0x0000,
                   0x0001,
                   0x0000,
                   "cmdAlarmOut",
                   {Answer::No},
                   kGpioQuestion,
                   Buttons::YesNo,
                   {}},
        OutputCase{"enable on GPIO pin, Yes",
                   0x0000,
                   0x0001,
                   0x0000,
                   "cmdAlarmOut",
                   {Answer::Yes},
                   kGpioQuestion,
                   Buttons::YesNo,
                   {0x0004}},
        OutputCase{"enable DIO1, MSC on the other pin",
                   0x0003,
                   0x0000,
                   0x0004,
                   "cmdAlarmOut",
                   {},
                   nullptr,
                   Buttons::Ok,
                   {0x0007}},
        OutputCase{"disable", 0x0007, 0x0001, 0x0005, "cmdAlarmOut", {}, nullptr, Buttons::Ok, {0x0003}},
        OutputCase{"move while disabled", 0x0000, 0x0003, 0x0005, "cmdAlarmPin", {}, nullptr, Buttons::Ok, {0x0001}},
        OutputCase{
            "move back while disabled", 0x0001, 0x0003, 0x0004, "cmdAlarmPin", {}, nullptr, Buttons::Ok, {0x0000}},
        OutputCase{"move to DIO1 held by GPIO, No",
                   0x0004,
                   0x0002,
                   0x0000,
                   "cmdAlarmPin",
                   {Answer::No},
                   "Dio1 Pin is already in use by GPIO..\nOk to Override?",
                   Buttons::YesNo,
                   {}},
        OutputCase{"move to DIO1 held by GPIO, Yes",
                   0x0004,
                   0x0002,
                   0x0000,
                   "cmdAlarmPin",
                   {Answer::Yes},
                   "Dio1 Pin is already in use by GPIO..\nOk to Override?",
                   Buttons::YesNo,
                   {0x0005}},
        OutputCase{"move to DIO1 held by MSC",
                   0x0004,
                   0x0000,
                   0x0005,
                   "cmdAlarmPin",
                   {},
                   "Dio1 pin is already in use by Msc_Ctrl.. \nPlease disable Msc_Ctrl first",
                   Buttons::Ok,
                   {}},
        OutputCase{"move to DIO0 held by GPIO, No",
                   0x0005,
                   0x0001,
                   0x0000,
                   "cmdAlarmPin",
                   {Answer::No},
                   "Dio0 Pin is already in use by GPIO..\nOk to Override?",
                   Buttons::YesNo,
                   {}},
        OutputCase{"move to DIO0 held by GPIO, Yes",
                   0x0005,
                   0x0001,
                   0x0000,
                   "cmdAlarmPin",
                   {Answer::Yes},
                   "Dio0 Pin is already in use by GPIO..\nOk to Override?",
                   Buttons::YesNo,
                   {0x0004}},
        OutputCase{"move to DIO0 held by MSC",
                   0x0005,
                   0x0000,
                   0x0004,
                   "cmdAlarmPin",
                   {},
                   "Dio0 pin is already in use by Msc_Ctrl.. \nPlease disable Msc_Ctrl first",
                   Buttons::Ok,
                   {}},
        OutputCase{"polarity high", 0x8A05, 0x0000, 0x0000, "cmdAlarmPolarity", {}, nullptr, Buttons::Ok, {0x8A07}},
        OutputCase{"polarity low", 0x0006, 0x0000, 0x0000, "cmdAlarmPolarity", {}, nullptr, Buttons::Ok, {0x0004}}));

// Follows an accepted override into the window and the ownership record. Bit 2 is set on an
// otherwise empty AlmCtrl, hence "4h", and the record now names the alarm as owner even though
// GpioCtrl still has its bit for DIO0.
TEST(AlarmWindowTest, ConfirmedOverrideShowsTheOutputOnThePin)
{
    AlarmRig rig;
    rig.chip.pokeRegister(addr::GpioCtrl, 0x0001);
    rig.open();
    rig.ui.answers = {Answer::Yes};
    rig.click("cmdAlarmOut");
    EXPECT_EQ(rig.text("cmdAlarmOut"), "Enabled");
    EXPECT_EQ(rig.text("txtAlmCtrl"), "4h");
    EXPECT_EQ(rig.eval.dio.DioUsage[0], DioOwnership::kAlarm);
    EXPECT_EQ(rig.chip.peekRegister(addr::GpioCtrl), 0x0001) << "claimed twice, GPIO untouched";
}

// ---- Sample periods -----------------------------------------------------------------------------

TEST(AlarmWindowTest, SamplePeriodFromTheChipShowsInDecimalAndHexadecimal)
{
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmSmpl1, 10);
    rig.chip.pokeRegister(addr::AlmSmpl2, 0);
    // The log is kept since the write for the first alarm happens during activation, when the bar
    // goes from 0 to 10. Setting a scroll bar to the value it already has emits no valueChanged,
    // so the second alarm's 0 triggers no handler.
    rig.open(true);
    EXPECT_EQ(rig.bar("vsSamp1"), 10);
    EXPECT_EQ(rig.text("txtSamp1Lsb"), "10");
    EXPECT_EQ(rig.text("txtSamp1hex"), "Ah");
    EXPECT_EQ(rig.writes(addr::AlmSmpl1), Writes{10}) << "the bar moved: its handler rewrites the value read";
    EXPECT_EQ(rig.text("txtSamp2Lsb"), "0");
    EXPECT_EQ(rig.text("txtSamp2hex"), "h0") << "the bar did not move: the load-time texts stay";
    EXPECT_TRUE(rig.writes(addr::AlmSmpl2).empty());
}

struct SampleTypingCase {
    // The period the chip holds when the window opens, and so the position the bar starts from. A
    // typed value causes a write only if it moves the bar away from here.
    int start;
    const char* typed;
    // The key whose release the box sees. Enter and the up arrow leave the bar alone whatever the
    // text says; a character key or Backspace makes the box evaluate its text.
    Qt::Key key;
    const char* shown;
    int barValue;
    std::vector<std::uint16_t> written;
};

class AlarmSampleTypingTest : public ::testing::TestWithParam<SampleTypingCase> {};

// The path runs from text to bar to chip: the box limits the number to 0 to 255, sets the bar, and
// the bar's move causes the write. Alarm 1 is checked as well, because both alarms have the same
// set of controls and a mix-up would go unnoticed otherwise.
TEST_P(AlarmSampleTypingTest, TypedPeriodIsLimitedAndMovesTheBar)
{
    const SampleTypingCase c = GetParam();
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmSmpl2, static_cast<std::uint16_t>(c.start));
    rig.open();
    rig.type("txtSamp2Lsb", QString::fromLatin1(c.typed), c.key);
    EXPECT_EQ(rig.text("txtSamp2Lsb"), c.shown) << c.typed;
    EXPECT_EQ(rig.bar("vsSamp2"), c.barValue) << c.typed;
    EXPECT_EQ(rig.writes(addr::AlmSmpl2), c.written) << c.typed;
    EXPECT_TRUE(rig.writes(addr::AlmSmpl1).empty());
}

// Numbers too large for a double, such as 1e400, count as beyond the end of the range and give 255
// or 0 by sign, and 1e-400 is taken as 0. Text that isn't a number, such as 1x, is left standing
// and moves nothing.
INSTANTIATE_TEST_SUITE_P(
    AlarmSampleTyping, AlarmSampleTypingTest,
    ::testing::Values(SampleTypingCase{10, "300", Qt::Key_0, "255", 255, {255}},
                      SampleTypingCase{255, "300", Qt::Key_0, "255", 255, {}}, // the bar is there already
                      SampleTypingCase{10, "-4", Qt::Key_4, "0", 0, {0}},
                      SampleTypingCase{10, "37", Qt::Key_7, "37", 37, {37}},
                      SampleTypingCase{10, "2.5", Qt::Key_5, "2", 2, {2}}, // halves to even
                      SampleTypingCase{10, "1x", Qt::Key_X, "1x", 10, {}}, // not a number yet
                      SampleTypingCase{10, "", Qt::Key_Backspace, "0", 0, {0}},
                      SampleTypingCase{10, "", Qt::Key_Return, "0", 10, {}}, // "0" first, then Enter stops
                      SampleTypingCase{10, "300", Qt::Key_Return, "300", 10, {}},
                      SampleTypingCase{10, "300", Qt::Key_Up, "300", 10, {}},
                      SampleTypingCase{10, "1e400", Qt::Key_0, "255", 255, {255}},
                      SampleTypingCase{10, "-1e400", Qt::Key_0, "0", 0, {0}},
                      SampleTypingCase{10, "1e-400", Qt::Key_0, "0", 0, {0}}));

// ---- Magnitudes ---------------------------------------------------------------------------------

struct CountTypingCase {
    const char* typed;
    // The direction set up in the chip beforehand, as the caption shows it: ">" stands for bit 15
    // set.
    const char* direction;
    const char* shown;
    int counts;
    std::uint16_t lastWrite;
};

class AlarmCountTypingTest : public ::testing::TestWithParam<CountTypingCase> {};

// The count occupies the low 14 bits of the register and the direction bit 15, so each write must
// carry both: 100 with ">" is 0x8000 | 0x0064 = 0x8064.
TEST_P(AlarmCountTypingTest, TypedCountIsLimitedAndWrittenWithTheDirection)
{
    const CountTypingCase c = GetParam();
    AlarmRig rig;
    // The count starts at 5, a value no row expects, so the bar moves in every row and a write is
    // certain to follow.
    rig.chip.pokeRegister(addr::AlmMag1, QLatin1String(c.direction) == QLatin1String(">") ? 0x8005 : 0x0005);
    rig.open();
    // If the direction were shown wrongly, the written values below would fail for a misleading
    // reason, so the test stops here instead.
    ASSERT_EQ(rig.text("cmdGT1"), c.direction);
    rig.type("txtMag1lsb", QString::fromLatin1(c.typed));
    EXPECT_EQ(rig.bar("vsMag1"), c.counts) << c.typed;
    EXPECT_EQ(rig.text("txtMag1lsb"), c.shown) << c.typed;
    ASSERT_FALSE(rig.writes(addr::AlmMag1).empty()) << c.typed;
    // Only the last write is compared; the row does not fix how many writes one typed value may
    // take.
    EXPECT_EQ(rig.writes(addr::AlmMag1).back(), c.lastWrite) << c.typed;
    EXPECT_EQ(rig.chip.peekRegister(addr::AlmMag1), c.lastWrite) << c.typed;
}

// Unlike the sample boxes, this one turns text that is no number into 0. "inf" and the hexadecimal
// "0x1p3" count as such text, so only ordinary decimal notation is accepted, while 1e400 is a
// number past the end and is held at 16383.
INSTANTIATE_TEST_SUITE_P(
    AlarmCountTyping, AlarmCountTypingTest,
    ::testing::Values(CountTypingCase{"100", ">", "100", 100, 0x8064}, CountTypingCase{"100", "<", "100", 100, 0x0064},
                      CountTypingCase{"20000", "<", "16383", 16383, 0x3FFF},
                      CountTypingCase{"20000", ">", "16383", 16383, 0xBFFF}, CountTypingCase{"-5", ">", "0", 0, 0x8000},
                      CountTypingCase{"abc", "<", "0", 0, 0x0000}, CountTypingCase{"", "<", "0", 0, 0x0000},
                      CountTypingCase{"1e400", "<", "16383", 16383, 0x3FFF},
                      CountTypingCase{"-1e400", ">", "0", 0, 0x8000}, CountTypingCase{"inf", "<", "0", 0, 0x0000},
                      CountTypingCase{"0x1p3", "<", "0", 0, 0x0000}));

// The hexadecimal box leaves out the direction bit after a bar move: the chip gets 0x8064 but the
// box shows 64h. The direction button shows the full register instead, as the next test checks.
// X-Incl counts in tenths of a degree, so 100 counts read 10.
TEST(AlarmMagnitudeTest, BarMoveWritesTheDirectionAndShowsTheCountAlone)
{
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmCtrl, 0x0600); // alarm 1 on X-Incl
    rig.chip.pokeRegister(addr::AlmMag1, 0x8000);
    rig.open();
    rig.find<QScrollBar>("vsMag1")->setValue(100);
    EXPECT_EQ(rig.writes(addr::AlmMag1), Writes{0x8064});
    EXPECT_EQ(rig.text("txtMag1lsb"), "100");
    EXPECT_EQ(rig.text("txtMag1hex"), "64h");
    EXPECT_EQ(rig.text("txtMag1units"), "10.00000000");
}

TEST(AlarmMagnitudeTest, DirectionButtonsWriteTheWholeRegister)
{
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmMag1, 100);
    // Alarm 2 starts with the opposite direction, so both ways of toggling are covered for it as
    // well: 0x80C8 goes to 0x00C8 and back, with the count of 200 (0xC8) unchanged.
    rig.chip.pokeRegister(addr::AlmMag2, 0x8000 | 200);
    rig.open();
    rig.click("cmdGT1");
    EXPECT_EQ(rig.writes(addr::AlmMag1), Writes{0x8064});
    EXPECT_EQ(rig.text("cmdGT1"), ">");
    EXPECT_EQ(rig.text("txtMag1hex"), "8064h");
    rig.click("cmdGT1");
    EXPECT_EQ(rig.writes(addr::AlmMag1), (Writes{0x8064, 0x0064}));
    EXPECT_EQ(rig.text("cmdGT1"), "<");

    rig.click("cmdGT2");
    EXPECT_EQ(rig.writes(addr::AlmMag2), Writes{0x00C8});
    EXPECT_EQ(rig.text("cmdGT2"), "<");
    EXPECT_EQ(rig.text("txtMag2hex"), "C8h");
    rig.click("cmdGT2");
    EXPECT_EQ(rig.text("txtMag2hex"), "80C8h") << "alarm 2 refreshes the whole window";
}

// The button takes the count from the text box, not from the bar, which hasn't moved. 99999 is
// 0x1869F and would spill into the direction bit; held at 0x3FFF and joined with 0x8000 for ">" it
// gives 0xBFFF.
TEST(AlarmMagnitudeTest, DirectionButtonKeepsAPastedCountInsideItsField)
{
    AlarmRig rig;
    rig.open();
    rig.find<QLineEdit>("txtMag1lsb")->setText(QStringLiteral("99999")); // pasted: no key released
    rig.click("cmdGT1");
    EXPECT_EQ(rig.writes(addr::AlmMag1), Writes{0xBFFF});
}

struct UnitsCase {
    int source;
    const char* typed;
    // The 14-bit count as the register holds it. For the acceleration and inclination sources
    // negative values are in two's complement, so -1 degree, ten counts below zero, is 16384 - 10
    // = 16374.
    int counts;
};

class AlarmUnitsTest : public ::testing::TestWithParam<UnitsCase> {};

// Run on alarm 2, with its source shifted into bits 12 to 14, while AlarmUnitsShownTest uses alarm
// 1. The direction bit set at the start must survive the typed value, which is why the expected
// register is 0x8000 joined with the count.
TEST_P(AlarmUnitsTest, TypedValueBecomesTheCountOfTheSource)
{
    const UnitsCase c = GetParam();
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmCtrl, static_cast<std::uint16_t>(c.source << 12)); // alarm 2
    rig.chip.pokeRegister(addr::AlmMag2, 0x8000 | 5);
    rig.open();
    rig.type("txtMag2units", QString::fromLatin1(c.typed), Qt::Key_5);
    EXPECT_EQ(rig.bar("vsMag2"), c.counts) << c.source << " " << c.typed;
    EXPECT_EQ(rig.chip.peekRegister(addr::AlmMag2), 0x8000 | c.counts) << c.source << " " << c.typed;
    EXPECT_EQ(rig.text("txtMag2Lsb"), QString::number(c.counts));
}

// At 0.000462 g per count, 0.5 g is 1082.25 counts and is stored as 1082; -0.5 g becomes 16384 -
// 1082 = 15302. Signed sources are held at 8191 and 8192, their largest and most negative values,
// unsigned ones at 0 and 16383. Temperature counts fall as it gets hotter, so 1000 degrees ends at
// 0.
INSTANTIATE_TEST_SUITE_P(AlarmUnits, AlarmUnitsTest,
                         ::testing::Values(UnitsCase{1, "1.22", 1000}, UnitsCase{2, "0.5", 1082},
                                           UnitsCase{3, "-0.5", 15302}, UnitsCase{4, "1.222", 2000},
                                           UnitsCase{5, "25", 1278}, UnitsCase{6, "-1", 16374}, UnitsCase{7, "45", 450},
                                           // Past the field: held at its ends, never wrapped.
                                           UnitsCase{2, "10", 8191}, UnitsCase{2, "-10", 8192},
                                           UnitsCase{6, "20000", 8191}, UnitsCase{1, "100", 16383},
                                           UnitsCase{5, "1000", 0}, UnitsCase{1, "-3", 0}, UnitsCase{1, "1e400", 16383},
                                           UnitsCase{2, "-1e400", 8192}));

// Each released key moves the bar, and the bar's handler would normally show the rounded value of
// the count. Doing that while the user types would overwrite the text between keys, so the box
// keeps its text for as long as it has the focus.
TEST(AlarmMagnitudeTest, UnitsTypedKeyByKeyStayAsTypedUntilTheBoxIsLeft)
{
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmCtrl, 0x0200); // alarm 1 on X-Accel
    rig.chip.pokeRegister(addr::AlmMag1, 0x8000 | 1082);
    rig.window = std::make_unique<FrmAlarm>(rig.eval, nullptr);
    rig.window->show(); // activation
    // A widget reports hasFocus only inside the active window, so the window has to be shown and
    // activated before setFocus. Without real focus the test would not exercise the rule it is
    // about.
    QApplication::setActiveWindow(rig.window.get());
    auto* units = rig.find<QLineEdit>("txtMag1units");
    units->setFocus();
    ASSERT_TRUE(units->hasFocus());
    // With everything selected, the first key replaces the old value instead of being added to it.
    units->selectAll();
    for (QChar ch : QStringLiteral("0.3")) {
        // The Qt key codes for the digits are consecutive, so adding the digit to Key_0 gives the
        // right key. The character also goes into the event as its text, because that is what a
        // line edit inserts.
        const auto key = ch == QLatin1Char('.') ? Qt::Key_Period : static_cast<Qt::Key>(Qt::Key_0 + ch.digitValue());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(units, &press);
        QCoreApplication::sendEvent(units, &release);
    }
    EXPECT_EQ(units->text(), "0.3");
    EXPECT_EQ(rig.bar("vsMag1"), 649); // 0.3 g
    EXPECT_EQ(rig.chip.peekRegister(addr::AlmMag1), 0x8000 | 649);

    // Moving the focus away lets the box show what the chip really holds: 649 counts times
    // 0.000462 is 0.299838 g, not the 0.3 that was typed.
    rig.find<QLineEdit>("txtMag1lsb")->setFocus();
    EXPECT_TRUE(units->text().startsWith(QStringLiteral("0.2998"))) << units->text().toStdString();
    rig.window->hide();
}

// Without a source there is no scale to turn a value into counts, so the box is empty after
// activation and typed text stays without reaching the bar or the chip.
TEST(AlarmMagnitudeTest, UnitsWithTheSourceDisabledWriteNothing)
{
    AlarmRig rig;
    rig.open();
    EXPECT_EQ(rig.text("txtMag1units"), "");
    rig.type("txtMag1units", QStringLiteral("5"), Qt::Key_5);
    EXPECT_EQ(rig.text("txtMag1units"), "5");
    EXPECT_TRUE(rig.chip.frameLog().empty());
}

// Text that can't be read as a number is replaced by the value of the current count, here 16374
// for -1 degree. The count box behaves differently and takes such text as 0.
TEST(AlarmMagnitudeTest, UnitsTextThatIsNoNumberShowsTheCountsValue)
{
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmCtrl, 0x0600);
    rig.chip.pokeRegister(addr::AlmMag1, 16374);
    rig.open();
    EXPECT_EQ(rig.text("txtMag1units"), "-1.00000000");
    rig.type("txtMag1units", QStringLiteral("1.5x"), Qt::Key_X);
    EXPECT_EQ(rig.text("txtMag1units"), "-1.00000000");
    EXPECT_TRUE(rig.chip.frameLog().empty());
}

struct ShownCase {
    int source;
    int counts;
    const char* shown;
};

class AlarmUnitsShownTest : public ::testing::TestWithParam<ShownCase> {};

// The reverse of AlarmUnitsTest: the count comes from the chip and its text is checked in the box
// and from ScaleMagBits directly. Rows with a count of 0 show that activation fills in the units
// even when the bar has no reason to move.
TEST_P(AlarmUnitsShownTest, CountShowsInTheSourcesUnits)
{
    const ShownCase c = GetParam();
    AlarmRig rig;
    rig.chip.pokeRegister(addr::AlmCtrl, static_cast<std::uint16_t>(c.source << 8));
    rig.chip.pokeRegister(addr::AlmMag1, static_cast<std::uint16_t>(c.counts));
    rig.open();
    EXPECT_EQ(rig.text("txtMag1units"), c.shown) << c.source << " " << c.counts;
    EXPECT_EQ(rig.window->ScaleMagBits(1, c.counts), c.shown);
}

// 16383 is -1 in 14 bits, so for X-Accel it shows one step below zero, -0.000462 g. Source 0 gives
// an empty text whatever the count.
INSTANTIATE_TEST_SUITE_P(AlarmUnitsShown, AlarmUnitsShownTest,
                         ::testing::Values(ShownCase{2, 16383, "-0.00046200"}, ShownCase{3, 0, "0.00000000"},
                                           ShownCase{6, 16374, "-1.00000000"}, ShownCase{7, 450, "45.00000000"},
                                           ShownCase{1, 0, "0.00000000"}, ShownCase{0, 100, ""}));

// Checks the conversion functions without a window. For signed sources the sign changes between
// 8191 and 8192: the latter is the most negative value, and counting on from there climbs back
// towards zero.
TEST(AlarmMagnitudeTest, SignedSourcesTurnNegativePast8191)
{
    SimRig rig;
    const RegTable& t = rig.eval.regTable;
    for (int source : {2, 3, 6, 7}) {
        EXPECT_GT(*magCountsToUnits(t, source, 8191), 0.0f) << source;
        EXPECT_LT(*magCountsToUnits(t, source, 8192), *magCountsToUnits(t, source, 8193)) << source;
        EXPECT_LT(*magCountsToUnits(t, source, 8192), 0.0f) << source;
    }
    // The unsigned sources keep rising through the upper half of the range. Temperature is left
    // out of this loop because its slope is negative, and gets a single point of its own instead.
    for (int source : {1, 4})
        EXPECT_GT(*magCountsToUnits(t, source, 16383), *magCountsToUnits(t, source, 8192)) << source;
    EXPECT_NEAR(*magCountsToUnits(t, 5, 1278), 25.0f, 1e-3);
    // Source 0 yields an empty optional in both directions, so callers must test the result before
    // using it. Indexes outside 0 to 7 give an empty units text below.
    EXPECT_FALSE(magCountsToUnits(t, 0, 5).has_value());
    EXPECT_FALSE(magUnitsToCounts(t, 0, 5).has_value());
    EXPECT_EQ(SetSourceUnits(5), "DegC");
    EXPECT_EQ(SetSourceUnits(8), "");
    EXPECT_EQ(SetSourceUnits(-1), "");
}

TEST(AlarmMagnitudeTest, UnitsFollowTheLocalesDecimalSeparator)
{
    // A default-constructed QLocale is the current default, kept here because the change below
    // affects the whole process and with it every later test.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // The inner block destroys the window before the locale is put back. The checks here are
        // EXPECT and not ASSERT, since an ASSERT that failed would return early and leave the
        // German locale in force.
        AlarmRig rig;
        rig.chip.pokeRegister(addr::AlmCtrl, 0x0100);
        rig.open();
        rig.type("txtMag1units", QStringLiteral("1,22"), Qt::Key_2);
        EXPECT_EQ(rig.bar("vsMag1"), 1000);
        // Only the start is compared, so the check is about the comma and does not depend on how
        // the last digits of a float are rounded.
        EXPECT_TRUE(rig.text("txtMag1units").startsWith(QStringLiteral("1,2")));
    }
    QLocale::setDefault(saved);
}

// ---- Pauses --------------------------------------------------------------------------------------

TEST(AlarmWindowTest, EveryWriteIsFollowedBy10msBeforeTheReadBack)
{
    AlarmRig rig;
    rig.loop.clock = &rig.clock;
    // Ties the event loop to the simulated clock, so that waiting in the window takes simulated
    // time. At 10 us a pass, a 10 ms pause lasts about 1000 passes, fine enough to measure it
    // within the 1 ms allowed below.
    rig.loop.secondsPerPass = 1e-5; // one pass per 10 us
    rig.chip.pokeRegister(addr::AlmCtrl, 0x0200);
    rig.open();
    struct Step {
        std::function<void()> action;
        std::uint8_t written;
        // A button that changes AlmCtrl refreshes the window, and that starts with AlmMag1; the
        // bars and the alarm 1 direction button read back the register they wrote.
        std::uint8_t readFirst; // the first register read after the write
    };
    const Step steps[] = {
        {[&] { rig.click("cmdAlarmPolarity"); }, addr::AlmCtrl, addr::AlmMag1},
        {[&] { rig.find<QScrollBar>("vsSamp1")->setValue(7); }, addr::AlmSmpl1, addr::AlmSmpl1},
        {[&] { rig.find<QScrollBar>("vsMag2")->setValue(7); }, addr::AlmMag2, addr::AlmMag2},
        {[&] { rig.click("cmdGT1"); }, addr::AlmMag1, addr::AlmMag1},
    };
    for (const Step& step : steps) {
        rig.chip.clearFrameLog();
        step.action();
        const auto& log = rig.chip.frameLog();
        // In a frame bit 15 marks a write, the bits below it down to bit 8 hold the address and
        // the low byte holds the data. Masking with 0xFF00 therefore finds the write to this
        // address whatever was written.
        const auto lowByte = std::find_if(log.begin(), log.end(), [&](const sim::FrameRecord& f) {
            return (f.mosi & 0xFF00) == (0x8000 | (step.written << 8));
        });
        ASSERT_NE(lowByte, log.end()) << int(step.written);
        // The search starts at the write, so reads made before it, such as those a button needs to
        // learn the current value, are not mistaken for the read-back. Further write frames are
        // passed over.
        const auto read =
            std::find_if(lowByte, log.end(), [](const sim::FrameRecord& f) { return !(f.mosi & 0x8000); });
        ASSERT_NE(read, log.end()) << int(step.written);
        EXPECT_EQ(read->mosi, step.readFirst << 8) << int(step.written);
        EXPECT_GE(read->time - lowByte->time, 0.010) << int(step.written);
        // The upper bound shows that the pause is taken once; a second one would put the gap at 20
        // ms.
        EXPECT_LT(read->time - lowByte->time, 0.011) << int(step.written);
    }
}

// ---- What a user sees --------------------------------------------------------------------------

TEST(AlarmDemonstrationTest, XAccelAboveHalfAGRaisesTheAlarmInTheMainWindow)
{
    AlarmRig rig;
    frmMain main(rig.eval);
    main.Form_Load();
    rig.chip.holdTilt(sim::Axis::X, 0.0);

    rig.window = std::make_unique<FrmAlarm>(rig.eval, &main);
    rig.window->Form_Activate();
    // The source comes first because a value typed in units has no meaning while the alarm is
    // disabled. The direction is set before the value, so the write caused by typing already
    // carries bit 15: 0x8000 | 1082 = 0x843A.
    rig.choose("cmbSource1", 2);
    rig.click("cmdGT1");
    rig.type("txtMag1units", QStringLiteral("0.5"), Qt::Key_5);
    EXPECT_EQ(rig.chip.peekRegister(addr::AlmCtrl), 0x0200);
    EXPECT_EQ(rig.chip.peekRegister(addr::AlmMag1), 0x843A);
    // The alarm window is closed before any data is read, so the flags below depend on what the
    // chip holds and not on an open window. The output bit of AlmCtrl is clear too: the flags need
    // no DIO pin.
    rig.window.reset();

    auto* flag = main.findChild<QLabel*>(QStringLiteral("lblErrorAlarmFlag"));
    auto* alarm1 = main.findChild<QLabel*>(QStringLiteral("lblAlarm1SetFlag"));
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(alarm1, nullptr);
    rig.clock.advance(0.01);
    main.findChild<QPushButton*>(QStringLiteral("cmdReadData"))->click();
    EXPECT_EQ(flag->text(), "OK") << "level board: no alarm";
    EXPECT_EQ(alarm1->text(), "OK");

    // Tilting by 40 degrees puts sin 40 = 0.64 g on the X axis, above the threshold of about 0.5
    // g. Alarm 2 has no source and has to stay at OK.
    rig.chip.holdTilt(sim::Axis::X, 40.0); // 0.64 g
    rig.clock.advance(0.01);
    main.findChild<QPushButton*>(QStringLiteral("cmdReadData"))->click();
    EXPECT_EQ(flag->text(), "Alarm");
    EXPECT_EQ(flag->palette().color(QPalette::Window), kRed);
    EXPECT_EQ(alarm1->text(), "Alarm");
    EXPECT_EQ(alarm1->palette().color(QPalette::Window), kRed);
    EXPECT_EQ(main.findChild<QLabel*>(QStringLiteral("lblAlarm2SetFlag"))->text(), "OK");

    rig.chip.clearFrameLog();
    // The log is kept to show that reopening does not write AlmCtrl. The units read 0.4998 and not
    // 0.5, because 1082 counts times 0.000462 is 0.499884.
    rig.open(true);
    EXPECT_EQ(rig.find<QComboBox>("cmbSource1")->currentText(), "X-Accel");
    EXPECT_EQ(rig.text("cmdMode1"), "Fixed Thresh");
    EXPECT_EQ(rig.text("cmdGT1"), ">");
    EXPECT_EQ(rig.text("txtMag1lsb"), "1082");
    EXPECT_EQ(rig.text("txtAlmCtrl"), "200h");
    EXPECT_TRUE(rig.text("txtMag1units").startsWith(QStringLiteral("0.4998")));
    EXPECT_TRUE(rig.writes(addr::AlmCtrl).empty());
}
