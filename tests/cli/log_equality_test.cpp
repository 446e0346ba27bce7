// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line program's datalog beside the main window's: for identically seeded chips, the
// same held tilt and the same fixed clocks, the two files are equal byte for byte.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "main_window/read_loop_panel.h"
#include "platform/wall_clock.h"
#include "session/log_run.h"
#include "support/hooked_rig.h"
#include "support/widgets.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

constexpr int kRecords = 6;
constexpr std::int64_t kWallClockMs = 1'797'312'151'123; // 2026-12-15T05:22:31.123Z
constexpr int kUtcOffset = 3600;

// A rig whose pauses move the clock: each counted pass is 10 microseconds, as the calibrated pause
// would take, so that samples follow one another as they would on the desk.
struct ClockedRig : HookedSimRig {
    ClockedRig()
    {
        loop.clock = &clock;
        loop.secondsPerPass = 1e-5;
        chip.holdTilt(sim::Axis::X, 12.5);
        chip.holdTilt(sim::Axis::Y, -4.0);
    }
};

class StringSink final : public session::DatalogSink {
public:
    bool write(const std::string& text) override
    {
        bytes += text;
        return true;
    }
    std::string errorText() const override { return {}; }
    std::string bytes;
};

struct Case {
    QLocale locale;
    bool timestamps;
};

class LogEqualityTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { QLocale::setDefault(GetParam().locale); }
    void TearDown() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// The main window's loop, logging kRecords records.
QByteArray mainWindowDatalog(bool timestamps, const WallClock& wallClock,
                             std::function<OutputPass()> passSource = nullptr)
{
    QTemporaryDir folder;
    ClockedRig rig;
    frmMain window(rig.eval);
    window.readLoop().setPassSource(std::move(passSource));
    window.setConfigPath(QDir(folder.path()).filePath("Clinora.cfg").toStdString());
    window.setDatalogFolders({folder.path(), QDir(folder.path()).filePath("documents")});
    window.setWallClock(wallClock);
    window.Form_Load();
    window.Form_Activate();
    findControl<QCheckBox>(window, "chkDatalog")->setChecked(true);
    findControl<QCheckBox>(window, "chkTimestamps")->setChecked(timestamps);
    auto* button = findControl<QPushButton>(window, "cmdReadLoop");
    auto* count = findControl<QLineEdit>(window, "txtLoopCount");
    int pumps = 0;
    rig.ui.onProcessEvents = [&] {
        if ((count->text() == QString::number(kRecords) || ++pumps > 1000) && button->text() == "STOP")
            button->click();
    };
    button->click();
    rig.ui.onProcessEvents = nullptr;
    QFile file(window.readLoop().datalogFileName());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST_P(LogEqualityTest, TheCommandLineLoopWritesTheMainWindowsFileByteForByte)
{
    const Case& c = GetParam();
    FixedWallClock wallClock(kWallClockMs, kUtcOffset);
    const QByteArray desktop = mainWindowDatalog(c.timestamps, wallClock);

    ClockedRig rig;
    StringSink sink;
    session::LogOptions options;
    options.count = kRecords;
    options.delayMs = 10;
    options.timestamps = c.timestamps;
    DatalogHeader header;
    header.date = datalogDate(wallClock); // the one short date of both programs
    session::readHeaderFromChip(rig.eval, header);
    const DatalogLayout layout = DatalogLayout::forDecimalSeparator(QLocale().decimalPoint().at(0).toLatin1());
    const session::LoopChip chip{rig.eval.regs, rig.eval.delay, rig.eval.clock, wallClock};
    const session::LogResult result = session::runLog(chip, options, header, layout, sink, {});

    EXPECT_EQ(result.records, kRecords);
    EXPECT_FALSE(result.transferFailed);
    ASSERT_FALSE(desktop.isEmpty());
    EXPECT_EQ(sink.bytes, desktop.toStdString());
    // Both runs record the held tilt and fresh samples, so the equality is about real readings.
    const std::string heldTilt = layout.separator + std::string(layout.decimalSeparator == ',' ? "12,5" : "12.5");
    EXPECT_NE(sink.bytes.find(heldTilt), std::string::npos) << sink.bytes;
    EXPECT_NE(desktop.indexOf("New"), -1);
    if (c.timestamps) {
        EXPECT_NE(sink.bytes.find("2026-12-15T06:22:31.123+01:00"), std::string::npos) << sink.bytes;
    }
}

namespace {

// Keeps every pass a loop reads.
struct PassRecorder final : session::LoopObserver {
    void passRead(const session::LoopPass& p) override { passes.push_back(p.pass); }
    std::vector<OutputPass> passes;
};

// Plays recorded passes back in order.
std::function<OutputPass()> playBack(const std::vector<OutputPass>& passes)
{
    return [passes, next = std::size_t{0}]() mutable { return passes.at(next++ % passes.size()); };
}

} // namespace

// One recorded sequence of passes, noisy and with an alarm in it, written by both programs' loops:
// the files are equal byte for byte, and they hold the recorded values.
TEST_P(LogEqualityTest, OneRecordedSequenceOfPassesGivesTheSameFileInBothPrograms)
{
    const Case& c = GetParam();
    FixedWallClock wallClock(kWallClockMs, kUtcOffset);
    PassRecorder recorder;
    {
        ClockedRig rig;
        rig.chip.setNoiseEnabled(true);
        const session::LoopChip chip{rig.eval.regs, rig.eval.delay, rig.eval.clock, wallClock};
        session::runReadLoop(chip, {kRecords, std::nullopt, 2.0}, {}, {&recorder});
    }
    ASSERT_EQ(recorder.passes.size(), std::size_t{kRecords});
    recorder.passes[2].alarm = true;
    recorder.passes[2].newData = false;
    const QByteArray desktop = mainWindowDatalog(c.timestamps, wallClock, playBack(recorder.passes));

    ClockedRig rig;
    StringSink sink;
    DatalogHeader header;
    header.date = datalogDate(wallClock);
    session::readHeaderFromChip(rig.eval, header);
    const DatalogLayout layout = DatalogLayout::forDecimalSeparator(QLocale().decimalPoint().at(0).toLatin1());
    session::LoopHooks hooks;
    hooks.readPass = playBack(recorder.passes);
    const session::LoopChip chip{rig.eval.regs, rig.eval.delay, rig.eval.clock, wallClock};
    session::runLog(chip, {kRecords, std::nullopt, 10.0, c.timestamps}, header, layout, sink, hooks);

    ASSERT_FALSE(desktop.isEmpty());
    EXPECT_EQ(sink.bytes, desktop.toStdString());
    const std::string third = datalogRecordLine(datalogRecordFromPass(3, recorder.passes[2]), layout);
    EXPECT_NE(sink.bytes.find(third.substr(0, third.find("Alarm") + 5)), std::string::npos) << sink.bytes;
    EXPECT_NE(recorder.passes[0].values, recorder.passes[1].values) << "noisy passes, not one pass repeated";
}

INSTANTIATE_TEST_SUITE_P(LocalesAndTimestamps, LogEqualityTest,
                         ::testing::Values(Case{QLocale(QLocale::English, QLocale::UnitedStates), false},
                                           Case{QLocale(QLocale::English, QLocale::UnitedStates), true},
                                           Case{QLocale(QLocale::German, QLocale::Germany), false},
                                           Case{QLocale(QLocale::German, QLocale::Germany), true}));

// The main window's option is off by default, so its files keep their classic layout.
TEST(MainWindowTimestampsTest, OffByDefaultBesideLogDataToFile)
{
    ClockedRig rig;
    frmMain window(rig.eval);
    auto* box = findControl<QCheckBox>(window, "chkTimestamps");
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(box->parentWidget(), findControl<QCheckBox>(window, "chkDatalog")->parentWidget());
}
