// SPDX-License-Identifier: GPL-3.0-or-later
// Every operation a user can start that talks to the adapter card, with each of its USB requests
// made to fail in turn, in each way a card fails: the program says so once, drops the card, shows
// and logs nothing it did not read, and works again once the card is chosen again.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <array>
#include <cctype>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "main_window/output_panel.h"
#include "registers/reg_table.h"
#include "support/hooked_rig.h"
#include "support/widgets.h"
#include "windows/frm_about.h"
#include "windows/frm_alarm.h"
#include "windows/frm_cal_reg.h"
#include "windows/frm_gpio_misc.h"
#include "windows/frm_manual_reg.h"
#include "windows/frm_usb_debug.h"
#include "windows/frm_usb_select.h"

using namespace clinora;
using namespace clinora::testing;
using Fault = FaultyEzUsb::Fault;

namespace {

constexpr int kOutputRows = 7;
constexpr int kLoggedPasses = 3;
const QString kUnread = QStringLiteral("unread");

// The main window on the simulated card, chosen as the interface, with the windows an operation
// may open.
struct SweepRig : HookedSimRig {
    SweepRig()
    {
        eval.settings.Interface = Settings::kUsbAdapter;
        eval.usb.FindUsbBuffers();
        main.setConfigPath(QDir(folder.path()).filePath("Clinora.cfg").toStdString());
        main.setDatalogFolders({folder.path(), QDir(folder.path()).filePath("documents")});
        main.Form_Load();
        main.Form_Activate();
        EXPECT_TRUE(eval.usb.UsbBuf.Present);
        EXPECT_TRUE(ui.recorder.messages.empty());
    }

    template <class T = QLineEdit>
    T* find(const QWidget& w, const char* name) const
    {
        return findControl<T>(w, name);
    }
    void click(const QWidget& w, const char* name) { find<QPushButton>(w, name)->click(); }
    void nudge(const QWidget& w, const char* bar)
    {
        QScrollBar* b = find<QScrollBar>(w, bar);
        b->setValue(b->value() == b->maximum() ? b->value() - 1 : b->value() + 1);
    }
    // A register picked from the register window's list by the user.
    void chooseRegister(int row)
    {
        auto* combo = find<QComboBox>(*regs, "cmboRegister");
        combo->setCurrentIndex(row);
        emit combo->activated(row);
    }
    OutputPanel& outputs() const { return *main.findChild<OutputPanel*>(); }
    QString row(int i) const { return findControl(main, QStringLiteral("txtReadReg_%1").arg(i))->text(); }
    void markRowsUnread()
    {
        for (int i = 1; i <= kOutputRows; ++i)
            findControl(main, QStringLiteral("txtReadReg_%1").arg(i))->setText(kUnread);
    }
    // Records of the datalog written by the run (header lines left out).
    QStringList records() const
    {
        QFile f(QDir(folder.path()).filePath("Datalog_1.csv"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QStringList out;
        for (const QString& l : lines)
            if (!l.isEmpty() && l[0].isDigit())
                out << l;
        return out;
    }
    // A logging run of the read loop, stopped after kLoggedPasses records (or by a failure).
    void runLoggedLoop()
    {
        find<QCheckBox>(main, "chkDatalog")->setChecked(true);
        QPushButton* button = find<QPushButton>(main, "cmdReadLoop");
        int pumps = 0;
        ui.onProcessEvents = [&] {
            if (button->text() == "STOP" &&
                (find(main, "txtLoopCount")->text() == QString::number(kLoggedPasses) || ++pumps > 500))
                button->click();
        };
        button->click();
        ui.onProcessEvents = nullptr;
    }
    // The manual transfer loop of the USB setup window, stopped after three passes.
    void runManualLoop(frmUSBdebug& w)
    {
        int pumps = 0;
        ui.onProcessEvents = [&] {
            if (!eval.usb.StopLoop && ++pumps == 3)
                w.cmdLoop_Click();
        };
        w.cmdLoop_Click();
        ui.onProcessEvents = nullptr;
    }

    QTemporaryDir folder;
    frmMain main{eval};
    std::unique_ptr<FrmAlarm> alarm;
    std::unique_ptr<FrmCalReg> cal;
    std::unique_ptr<frmGpioMisc> gpio;
    std::unique_ptr<frmManualReg> regs;
    std::unique_ptr<frmAbout> about;
    std::unique_ptr<frmUSBselect> select;
    std::unique_ptr<frmUSBdebug> debug;
};

using Step = std::function<void(SweepRig&)>;

struct Operation {
    const char* name;
    Step open; // what comes before, fault-free (nullptr: nothing)
    Step act; // the operation swept
    bool readsOutputs = false;
    bool logs = false;
};

// Opening a window as the menu does: its construction loads it, then it is activated.
FrmAlarm& openAlarm(SweepRig& r)
{
    r.alarm = std::make_unique<FrmAlarm>(r.eval, &r.main);
    r.alarm->Form_Activate();
    return *r.alarm;
}
void openCal(SweepRig& r)
{
    r.cal = std::make_unique<FrmCalReg>(r.eval, &r.main);
    r.cal->Form_Activate();
}
void openGpio(SweepRig& r)
{
    r.gpio = std::make_unique<frmGpioMisc>(r.eval, &r.main);
    r.gpio->Form_Activate();
}
void openRegs(SweepRig& r)
{
    r.regs = std::make_unique<frmManualReg>(r.eval, &r.main);
}
void openDebug(SweepRig& r)
{
    r.debug = std::make_unique<frmUSBdebug>(r.eval, nullptr);
    r.debug->Form_Activate();
}

const std::vector<Operation>& operations()
{
    static const std::vector<Operation> ops = {
        // The main window.
        {"main: activation (setup read)", nullptr, [](SweepRig& r) { r.main.Form_Activate(); }, true},
        {"main: Read", nullptr, [](SweepRig& r) { r.main.cmdReadData_Click(); }, true},
        {"main: read loop with logging", nullptr, [](SweepRig& r) { r.runLoggedLoop(); }, true, true},
        {"main: status update", nullptr, [](SweepRig& r) { r.main.CmdUpdateStatus_Click(); }},
        {"main: self-test", nullptr, [](SweepRig& r) { r.main.CmdSelfTest_Click(); }},
        {"main: factory reset", nullptr, [](SweepRig& r) { r.main.cmdResetFactory_Click(); }},
        {"main: sample period bar", nullptr, [](SweepRig& r) { r.nudge(r.main, "hscSmplPrd"); }},
        {"main: averaging bar", nullptr, [](SweepRig& r) { r.nudge(r.main, "hscAvgCnt"); }},
        {"main: DAC bar", nullptr, [](SweepRig& r) { r.nudge(r.main, "hscAuxDAC"); }},
        // Calibration.
        {"calibration: opening", nullptr, openCal},
        {"calibration: Read", openCal, [](SweepRig& r) { r.cal->cmdReadCal_Click(); }},
        {"calibration: Write", openCal, [](SweepRig& r) { r.cal->cmdWrite_Click(); }},
        {"calibration: Null", openCal, [](SweepRig& r) { r.cal->CmdNull_Click(); }},
        {"calibration: Reset", openCal, [](SweepRig& r) { r.cal->CmdRst_Click(); }},
        // Alarms.
        {"alarms: opening", nullptr, [](SweepRig& r) { openAlarm(r); }},
        {"alarms: source", [](SweepRig& r) { openAlarm(r); },
         [](SweepRig& r) {
             auto* c = r.find<QComboBox>(*r.alarm, "cmbSource1");
             c->setCurrentIndex(c->currentIndex() == 1 ? 2 : 1);
             emit c->activated(c->currentIndex());
         }},
        {"alarms: mode", [](SweepRig& r) { openAlarm(r); }, [](SweepRig& r) { r.alarm->cmdMode1_Click(); }},
        {"alarms: direction", [](SweepRig& r) { openAlarm(r); }, [](SweepRig& r) { r.alarm->cmdGT1_Click(); }},
        {"alarms: output", [](SweepRig& r) { openAlarm(r); }, [](SweepRig& r) { r.alarm->cmdAlarmOut_Click(); }},
        {"alarms: pin", [](SweepRig& r) { openAlarm(r); }, [](SweepRig& r) { r.alarm->cmdAlarmPin_Click(); }},
        {"alarms: polarity", [](SweepRig& r) { openAlarm(r); }, [](SweepRig& r) { r.alarm->cmdAlarmPolarity_Click(); }},
        {"alarms: sample bar", [](SweepRig& r) { openAlarm(r); }, [](SweepRig& r) { r.nudge(*r.alarm, "vsSamp1"); }},
        {"alarms: magnitude bar", [](SweepRig& r) { openAlarm(r); }, [](SweepRig& r) { r.nudge(*r.alarm, "vsMag1"); }},
        // GPIO and MSC.
        {"gpio: opening", nullptr, openGpio},
        {"gpio: level", openGpio, [](SweepRig& r) { r.gpio->CmdDat0_Click(); }},
        {"gpio: direction", openGpio, [](SweepRig& r) { r.gpio->CmdDir0_Click(); }},
        {"gpio: data ready", openGpio, [](SweepRig& r) { r.gpio->CmdDatRdy_Click(); }},
        {"gpio: data ready polarity", openGpio, [](SweepRig& r) { r.gpio->CmdCtrlPlry_Click(); }},
        {"gpio: data ready line", openGpio, [](SweepRig& r) { r.gpio->CmdCtrlLn_Click(); }},
        // Registers.
        {"registers: opening", nullptr, openRegs},
        {"registers: Read", [](SweepRig& r) { openRegs(r), r.chooseRegister(Xaccel_Out); },
         [](SweepRig& r) { r.regs->cmdRead_Click(); }},
        {"registers: Write", [](SweepRig& r) { openRegs(r), r.chooseRegister(Smpl_Prd); },
         [](SweepRig& r) { r.regs->cmdWrite_Click(); }},
        {"registers: Read all", openRegs, [](SweepRig& r) { r.regs->cmdReadALLReg_Click(); }},
        {"registers: flash update", openRegs, [](SweepRig& r) { r.regs->cmdUpdateFlash_Click(); }},
        // About.
        {"about: opening", nullptr,
         [](SweepRig& r) {
             r.about = std::make_unique<frmAbout>(r.eval, &r.main);
             r.about->Form_Activate();
         }},
        // USB card selection and SPI setup.
        {"usb select: opening (search)", nullptr,
         [](SweepRig& r) {
             r.select = std::make_unique<frmUSBselect>(r.eval, nullptr);
             r.select->Form_Activate();
         }},
        {"usb select: choose card", [](SweepRig& r) { r.select = std::make_unique<frmUSBselect>(r.eval, nullptr); },
         [](SweepRig& r) { r.select->optUsbPort_Click(0); }},
        {"usb setup: opening", nullptr, openDebug},
        {"usb setup: read bits", openDebug, [](SweepRig& r) { r.debug->cmdReadBits_Click(); }},
        {"usb setup: set bits", openDebug, [](SweepRig& r) { r.debug->cmdSetSpiBits_Click(); }},
        {"usb setup: read delay", openDebug, [](SweepRig& r) { r.debug->cmdReadDelay_Click(); }},
        {"usb setup: delay entered", openDebug, [](SweepRig& r) { r.debug->txtLoopDelay_KeyDown(13); }},
        {"usb setup: manual transfer", openDebug, [](SweepRig& r) { r.debug->cmdWriteSpi_Click(); }},
        {"usb setup: manual loop", openDebug, [](SweepRig& r) { r.runManualLoop(*r.debug); }},
    };
    return ops;
}

// Messages the program gives for a failed adapter request, and what may follow them.
const std::set<std::string> kAdapterMessages = {"Error Writing SPI",
                                                "Error Reading SPI",
                                                "Error Setting up SPI",
                                                "Error Setting SPI Bits",
                                                "Error getting Board Info",
                                                "No USB Buffers Found, Please Verify Setup and Restart",
                                                "No Valid USB Buffers Found, Please Verify Setup and Restart"};

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

const char* faultName(Fault f)
{
    switch (f) {
    case Fault::RequestError:
        return "request error";
    case Fault::ShortReply:
        return "short reply";
    case Fault::Timeout:
        return "timeout";
    case Fault::Unplug:
        return "unplug";
    }
    return "?";
}

// What one operation shows and logs without faults, to compare a faulty run with.
struct Twin {
    int requests = 0;
    std::array<QString, kOutputRows + 1> rows;
    QStringList records;
};

// Runs what comes before the operation, then the operation itself with request `failing` (0:
// none) failing with `fault`; messages, rows and the request count start afresh just before it.
void run(SweepRig& rig, const Operation& op, int failing = 0, Fault fault = Fault::RequestError)
{
    if (op.open)
        op.open(rig);
    rig.ui.recorder.messages.clear();
    rig.markRowsUnread();
    rig.usbFaults.restartCount();
    if (failing > 0)
        rig.usbFaults.arm(failing, fault);
    op.act(rig);
}

Twin faultFree(const Operation& op)
{
    SweepRig rig;
    run(rig, op);
    Twin t;
    t.requests = rig.usbFaults.requests;
    for (int i = 1; i <= kOutputRows; ++i)
        t.rows[static_cast<std::size_t>(i)] = rig.row(i);
    t.records = rig.records();
    EXPECT_TRUE(rig.ui.recorder.messages.empty()) << op.name << ": " << rig.ui.recorder.messages[0].text;
    EXPECT_TRUE(rig.eval.usb.UsbBuf.Present) << op.name;
    return t;
}

struct Tally {
    int cases = 0;
    std::map<std::string, int> outcomes;
};

} // namespace

class AdapterFaultSweep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AdapterFaultSweep, EveryRequestFailsInEachWay)
{
    Tally tally;
    {
        const Operation& op = operations()[GetParam()];
        const Twin twin = faultFree(op);
        EXPECT_GT(twin.requests, 0) << op.name << " talks to the card";
        std::cout << "[ sweep    ] " << op.name << ": " << twin.requests << " requests\n";
        for (int k = 1; k <= twin.requests; ++k) {
            for (Fault fault : {Fault::RequestError, Fault::ShortReply, Fault::Timeout, Fault::Unplug}) {
                SCOPED_TRACE(std::string(op.name) + ", request " + std::to_string(k) + ", " + faultName(fault));
                SweepRig rig;
                run(rig, op, k, fault);
                ++tally.cases;
                ASSERT_TRUE(rig.usbFaults.struck) << "the operation made fewer requests than without faults";
                const bool isOpening = rig.usbFaults.codes[static_cast<std::size_t>(k - 1)] == 0;
                if (fault == Fault::ShortReply && isOpening) {
                    ++tally.outcomes["short reply to an opening: not applicable"];
                    continue;
                }
                const auto& messages = rig.ui.recorder.messages;
                const bool dropped = !rig.eval.usb.UsbBuf.Present;
                std::string outcome;
                if (messages.empty() && !dropped) {
                    // The fault did not matter to what the operation needed; it must then have
                    // done all that it does without faults.
                    outcome = "absorbed: finished as without the fault";
                    for (int i = 1; i <= kOutputRows; ++i)
                        EXPECT_EQ(rig.row(i), twin.rows[static_cast<std::size_t>(i)]) << "row " << i;
                    if (op.logs) {
                        EXPECT_EQ(rig.records(), twin.records);
                    }
                } else {
                    outcome = "said once and dropped the card";
                    EXPECT_TRUE(dropped);
                    EXPECT_FALSE(rig.eval.usb.cardHeldOpen());
                    ASSERT_FALSE(messages.empty()) << "the card was dropped without a word";
                    EXPECT_EQ(kAdapterMessages.count(firstLine(messages[0].text)), 1u) << messages[0].text;
                    const std::string first = firstLine(messages[0].text);
                    std::set<std::string> seen;
                    for (const auto& m : messages)
                        EXPECT_TRUE(seen.insert(m.text).second) << "shown twice: " << m.text;
                    if (messages.size() > 1) {
                        // Two messages only where the adapter's own steps give two: a search whose
                        // only card failed says that no usable card is left; reading back the
                        // settings tries the reply even after the command failed to go out.
                        EXPECT_EQ(messages.size(), 2u);
                        const std::string second = firstLine(messages[1].text);
                        if (first == "Error getting Board Info")
                            EXPECT_EQ(second, "No Valid USB Buffers Found, Please Verify Setup and Restart");
                        else
                            EXPECT_EQ(first + " / " + second, "Error Setting up SPI / Error Reading SPI");
                        outcome = "said as the two steps give (setting up, then reading / board, then no card)";
                    }
                    if ((fault == Fault::Timeout || fault == Fault::Unplug) && first.rfind("Error ", 0) == 0 &&
                        messages[0].text.find('\n') != std::string::npos) {
                        EXPECT_EQ(messages[0].text.substr(messages[0].text.find('\n') + 1),
                                  std::string(FaultyEzUsb::kCard) + (fault == Fault::Timeout
                                                                         ? " did not answer within 1000 ms."
                                                                         : " was unplugged."));
                    }
                    if (op.readsOutputs && !op.logs) {
                        // A row shows what was read in this pass or nothing new. (A run of several
                        // passes may show an earlier pass; its records are checked below.)
                        for (int i = 1; i <= kOutputRows; ++i) {
                            const QString shown = rig.row(i);
                            EXPECT_TRUE(shown == kUnread || shown == twin.rows[static_cast<std::size_t>(i)])
                                << "row " << i << " shows " << shown.toStdString() << ", read "
                                << twin.rows[static_cast<std::size_t>(i)].toStdString();
                        }
                    }
                    if (op.logs) {
                        // Every record is one the fault-free run made too: none from a pass that
                        // did not reach the chip.
                        const QStringList got = rig.records();
                        EXPECT_LT(got.size(), twin.records.size() + 1);
                        for (qsizetype n = 0; n < got.size() && n < twin.records.size(); ++n)
                            EXPECT_EQ(got[n], twin.records[n]);
                    }
                }
                ++tally.outcomes[outcome];

                // Usable again once the card is chosen again.
                rig.usbFaults.heal();
                rig.ui.recorder.messages.clear();
                rig.eval.settings.Interface = Settings::kUsbAdapter;
                frmUSBselect select(rig.eval, nullptr);
                select.Form_Activate();
                ASSERT_TRUE(rig.eval.usb.UsbBuf.Present);
                rig.markRowsUnread();
                rig.main.cmdReadData_Click();
                EXPECT_TRUE(rig.ui.recorder.messages.empty()) << rig.ui.recorder.messages[0].text;
                EXPECT_TRUE(rig.outputs().lastPassReachedChip());
                EXPECT_NE(rig.row(1), kUnread);
            }
        }
    }
    std::cout << "[ sweep    ] " << operations()[GetParam()].name << ": " << tally.cases << " cases\n";
    for (const auto& [outcome, n] : tally.outcomes)
        std::cout << "[ sweep    ]   " << n << ": " << outcome << "\n";
}

// One test per operation, named after it.
INSTANTIATE_TEST_SUITE_P(Operations, AdapterFaultSweep, ::testing::Range<std::size_t>(0, operations().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             for (const char c : std::string(operations()[info.param].name))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });
