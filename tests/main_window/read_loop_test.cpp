// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include <functional>

#include "evaluation/config.h"
#include "evaluation/datalog_format.h"
#include "platform/wall_clock.h"
#include "app/frm_main.h"
#include "evaluation/output_pass.h"
#include "main_window/output_panel.h"
#include "main_window/read_loop_panel.h"
#include "numbers/conversions.h"
#include "support/file_size_limit.h"
#include "support/hooked_rig.h"
#include "support/widgets.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

// Drives the main window's read loop against a simulated chip and checks the datalog, the messages
// and the controls it leaves behind. A click on cmdReadLoop runs the whole loop before it returns,
// so a test acts during the run through ui.onProcessEvents, which is called at each
// event-processing point, and makes most of its checks after the click. LoopRig puts the window's
// files in a temporary folder and wraps the usual ways to run and stop; FastRun builds on it for
// runs at delay 0. Event points are counted to hit an exact moment, so the tests depend on the
// number of points in a pass.
struct LoopRig : HookedSimRig {
    LoopRig()
    {
        // Both paths are set before the load and activate handlers run, so that startup already
        // works with the temporary folder. The first datalog folder plays the program's own
        // folder, the second the user's documents.
        window.setConfigPath(QDir(folder.path()).filePath("Clinora.cfg").toStdString());
        window.setDatalogFolders({folder.path(), QDir(folder.path()).filePath("documents")});
        window.Form_Load();
        window.Form_Activate();
        // Tests compare the exact number of messages, so whatever startup reported must not be
        // counted.
        ui.recorder.messages.clear();
    }

    // Line edits are looked up most often, hence the default type; other controls name theirs, as
    // in find<QPushButton>("cmdReadLoop").
    template <class T = QLineEdit>
    T* find(const char* name) const
    {
        return findControl<T>(window, name);
    }
    QString text(const char* name) const { return find(name)->text(); }
    QPushButton* button() const { return find<QPushButton>("cmdReadLoop"); }
    QString state() const { return find<QLabel>("lblLoopState")->text(); }
    void setLogging(bool on) { find<QCheckBox>("chkDatalog")->setChecked(on); }

    // A run that waits for something (a record count, say) is bounded: after kPassLimit passes
    // the guard stops the loop and fails the test, so a run that never gets there cannot hang.
    // A pass pumps events once in the output read and once per slice of the loop pause.
    static constexpr int kPassLimit = 200;
    // One point in the output read plus ten pause slices gives 11, so the guard in watch() acts at
    // point 200 * 11 = 2200.
    static constexpr int kPumpsPerPass = 1 + 10;
    // Calls `step` at every event-processing point of the run, with the guard.
    void watch(std::function<void()> step)
    {
        // The pump count lives inside the closure, so each call of watch() starts again from zero.
        // The hook stays installed after the run; a caller whose step refers to its own locals has
        // to clear it before they go.
        ui.onProcessEvents = [this, step = std::move(step), pumps = 0]() mutable {
            step();
            // The step runs first, so a stop it makes at this very point is not taken for a hang.
            // Comparing with == makes the guard act once, and the STOP caption keeps its click
            // from starting a loop that has already ended.
            if (++pumps == kPassLimit * kPumpsPerPass && button()->text() == "STOP") {
                ADD_FAILURE() << "the loop ran " << kPassLimit << " passes without reaching what the test waits for";
                button()->click();
            }
        };
    }
    // Runs the loop until `records` records have been logged, then clicks the button again.
    void runLogged(int records)
    {
        // A count left by an earlier run could equal the target and stop the new run before its
        // first record, as with two calls of runLogged(1) in a row.
        find("txtLoopCount")->clear();
        watch([this, records] {
            // The count keeps its value over several event points. Without the caption check a
            // second click at the same count could start the loop again.
            if (text("txtLoopCount") == QString::number(records) && button()->text() == "STOP")
                button()->click();
        });
        // This call returns when the run is over, whether the hook stopped it or the loop gave up
        // by itself, so the hook can be removed straight after.
        button()->click();
        ui.onProcessEvents = nullptr;
    }
    // Runs the loop for `pumps` event-processing points, then clicks the button again.
    void runFor(int pumps)
    {
        int seen = 0;
        // Equality gives a single click even if more event points follow. There is no pass limit
        // here, since the point count itself bounds the run.
        ui.onProcessEvents = [this, pumps, &seen] {
            if (++seen == pumps)
                button()->click();
        };
        button()->click();
        // The hook holds a reference to the local counter and must be gone before this function
        // returns.
        ui.onProcessEvents = nullptr;
    }

    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    // Reads a finished datalog and splits it into lines without their CR LF. The checks in here do
    // not end the test: a file that cannot be opened reports failures and then yields a list with
    // one empty string, so a later size check fails too.
    QStringList lines(const QString& file) const
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        QString all = QString::fromLocal8Bit(f.readAll());
        EXPECT_TRUE(all.endsWith("\r\n"));
        // Dropping the final CR LF keeps split() from adding an empty last line: "a\r\nb\r\n"
        // gives two entries, not three.
        all.chop(2);
        EXPECT_FALSE(all.contains(QRegularExpression("[^\r]\n"))) << "every line ends with CR LF";
        return all.split("\r\n");
    }

    // Declared before the window, so it exists when the constructor body asks for its path and is
    // deleted, with its contents, after the window is gone.
    QTemporaryDir folder;
    frmMain window{eval};
};

// Pins the default locale for one test and restores the decimal-point one afterwards.
struct LocaleCase {
    QLocale::Language language;
    QLocale::Country country;
    // Goes between the fields of a line. Where the decimal mark is a comma, a tab takes its place
    // so that numbers and fields stay apart.
    const char* separator;
    const char* extension;
    // The records are checked for the absence of the other mark, comma or point, which also rules
    // out grouping marks.
    char decimal;
};

// The locale is set before the test body builds its rig, so the window is created under it.
// Afterwards US English is set outright; tests that expect .csv names and comma-separated fields
// would otherwise run under the German settings.
class DatalogLocaleTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(GetParam().language, GetParam().country)); }
    void TearDown() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

} // namespace

// ---- The loop delay box ------------------------------------------------------------------------

TEST(LoopDelayTest, BoxIsHeldToAWholeNumberOfMillisecondsWithinRange)
{
    // Pairs of typed and resulting text. The range is 0 to 10000: 20000 is cut to the upper end,
    // -5 to the lower, and 12.4 loses its fraction. 1e400 is too large for a double yet still
    // counts as a big number and gives 10000, while "inf" is treated like other text that is no
    // number and gives 0.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "0"},   {"", "0"},          {"-", "0"},      {"-5", "0"},     {"20000", "10000"}, {"12.4", "12"},
        {"250", "250"}, {"1e400", "10000"}, {"-1e400", "0"}, {"1e-400", "0"}, {"inf", "0"},
    };
    // One rig serves the whole table, so each entry replaces the result of the one before it.
    LoopRig rig;
    EXPECT_EQ(rig.text("txtLoopDelay"), "10");
    EXPECT_EQ(rig.window.readLoop().LoopDelayMs, 10.0f);
    for (auto [typed, shown] : cases) {
        rig.find("txtLoopDelay")->setText(QString::fromLatin1(typed));
        EXPECT_EQ(rig.text("txtLoopDelay"), shown) << typed;
        // The value the loop uses must follow the corrected text, not the typed one.
        EXPECT_EQ(rig.window.readLoop().LoopDelayMs, QString::fromLatin1(shown).toFloat()) << typed;
    }
}

// ---- Logging runs ------------------------------------------------------------------------------

TEST_P(DatalogLocaleTest, HeaderAndRecordsMatchTheLayoutLineByLine)
{
    const LocaleCase& c = GetParam();
    LoopRig rig;
    rig.chip.holdTilt(sim::Axis::X, 10.0);
    // Bits 7 and 4, that is 128 + 16 = 144, which is the decimal number expected in the Status
    // field below.
    rig.chip.setForcedStatus(0x0090);
    rig.setLogging(true);
    rig.runLogged(3);

    const QString file = rig.path(QStringLiteral("Datalog_1") + c.extension);
    EXPECT_EQ(rig.window.readLoop().datalogFileName(), QDir::toNativeSeparators(file));
    const QString s = QString::fromLatin1(c.separator);
    const QStringList lines = rig.lines(file);
    // Seven header lines, then one line per record. This has to be fatal because the checks below
    // index up to lines[9].
    ASSERT_EQ(lines.size(), 7 + 3);
    EXPECT_EQ(lines[0], "CLINORA Datalog File");
    // The C library's short date under the user's LC_TIME, as clinora-cli writes it.
    EXPECT_EQ(lines[1], "Date" + s + QString::fromStdString(datalogDate(SystemWallClock())));
    EXPECT_EQ(lines[2], "LoopDelay" + s + "10 mS");
    EXPECT_EQ(lines[3], "Smpl Prd" + s + "4 mS");
    EXPECT_EQ(lines[4], "Avg Cnt" + s + "8");
    EXPECT_EQ(lines[5], QStringList({"Index", "Supply", "X Accel", "Y Accel", "ADC In", "Temp", "X Incl", "Y Incl",
                                     "New  ", "Error", "Status"})
                            .join(s));
    // The leading separator leaves the Index column without a unit. Seven units follow for the
    // seven measured values; New, Error and Status get neither a unit nor a separator.
    EXPECT_EQ(lines[6], s + QStringList({"V", "G", "G", "V", "dgrC", "dgr", "dgr"}).join(s));

    for (int n = 1; n <= 3; ++n) {
        const QStringList f = lines[6 + n].split(s);
        ASSERT_EQ(f.size(), 11) << lines[6 + n].toStdString();
        EXPECT_EQ(f[0], QString::number(n));
        // A default-constructed QLocale takes the locale set in SetUp, so a German "3,3" is read
        // as 3.3.
        const QLocale locale;
        bool ok = false;
        const double supply = locale.toDouble(f[1], &ok);
        EXPECT_TRUE(ok) << f[1].toStdString();
        EXPECT_NEAR(supply, 3.3, 0.01);
        EXPECT_NEAR(locale.toDouble(f[6]), 10.0, 0.1) << "X Incl";
        // Fields 1 to 7 are the measured values. "0.5" and a lone "0" pass; " 0.5" and "05" fail,
        // so neither padding with blanks nor with zeros is accepted.
        for (int i = 1; i <= 7; ++i) {
            EXPECT_FALSE(f[i].startsWith(' ') || (f[i].startsWith('0') && f[i].size() > 1 && f[i][1].isDigit()))
                << f[i].toStdString();
            EXPECT_EQ(f[i].contains(c.decimal == ',' ? '.' : ','), false) << f[i].toStdString();
        }
        EXPECT_TRUE(f[8] == "New" || f[8] == "Old");
        EXPECT_EQ(f[9], "Alarm") << "the chip flags its outputs while status bits are set";
        EXPECT_EQ(f[10], "144");
    }
    EXPECT_EQ(rig.text("txtLoopCount"), "3");
    // The index has moved past the file just written, ready for the next run.
    EXPECT_EQ(rig.text("txtFileIndex"), "2");
    EXPECT_EQ(rig.button()->text(), "Start");
    EXPECT_EQ(rig.state(), "Stopped");
    EXPECT_TRUE(rig.find<QCheckBox>("chkDatalog")->isEnabled());
    EXPECT_TRUE(rig.ui.recorder.messages.empty());
}

// A single record is logged, so the last line of the file and the output column come from the same
// pass and can be compared field by field.
TEST_P(DatalogLocaleTest, RecordValuesAreTheOutputsInGeneralNumberForm)
{
    LoopRig rig;
    rig.chip.holdTilt(sim::Axis::X, 10.0);
    rig.chip.holdTilt(sim::Axis::Y, 20.0);
    rig.setLogging(true);
    rig.runLogged(1);
    const QString s = QString::fromLatin1(GetParam().separator);
    const QStringList f = rig.lines(rig.window.readLoop().datalogFileName()).last().split(s);
    ASSERT_EQ(f.size(), 11);
    // The record carries the full value that the output column shows rounded to three decimals.
    for (int i = 1; i <= 7; ++i) {
        // Box numbers and field positions coincide: txtReadReg_1 belongs with field 1 and
        // txtReadReg_7 with field 7, field 0 being the record index.
        const QString shown = rig.text(qPrintable(QStringLiteral("txtReadReg_%1").arg(i)));
        EXPECT_EQ(QLocale().toString(QLocale().toDouble(f[i]), 'f', 3), shown) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, DatalogLocaleTest,
                         ::testing::Values(LocaleCase{QLocale::English, QLocale::UnitedStates, ",", ".csv", '.'},
                                           LocaleCase{QLocale::German, QLocale::Germany, "\t", ".txt", ','}));

// With the self test on, one extra line comes after the averaging count. The column names
// therefore move from lines[5] to lines[6], and records would start at lines[8] instead of
// lines[7].
TEST(DatalogTest, SelfTestAddsItsHeaderLine)
{
    LoopRig rig;
    rig.find<QPushButton>("CmdSelfTest")->click();
    rig.setLogging(true);
    rig.runLogged(1);
    const QStringList lines = rig.lines(rig.path("Datalog_1.csv"));
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[4], "Avg Cnt,8");
    EXPECT_EQ(lines[5], "Self Test On");
    EXPECT_TRUE(lines[6].startsWith("Index,"));
}

// Each run gets its own file and its own count: 7 + 2 = 9 lines in the first and 7 + 4 = 11 in the
// second, with the index left at 3.
TEST(DatalogTest, StoppingAndStartingAgainWritesTheNextIndex)
{
    LoopRig rig;
    rig.setLogging(true);
    rig.runLogged(2);
    rig.runLogged(4);
    EXPECT_EQ(rig.lines(rig.path("Datalog_1.csv")).size(), 7 + 2);
    EXPECT_EQ(rig.lines(rig.path("Datalog_2.csv")).size(), 7 + 4);
    EXPECT_EQ(rig.text("txtFileIndex"), "3");
}

TEST(DatalogTest, AnExistingDatalogIsNeverOverwritten)
{
    LoopRig rig;
    // Occupies the first two names. Each file is closed at the end of its turn, so the text is on
    // disk before the run looks for a free name.
    for (const char* name : {"Datalog_1.csv", "Datalog_2.csv"}) {
        QFile f(rig.path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("yesterday\r\n");
    }
    rig.setLogging(true);
    rig.runLogged(1);
    EXPECT_EQ(rig.lines(rig.path("Datalog_1.csv")), QStringList{"yesterday"});
    EXPECT_EQ(rig.lines(rig.path("Datalog_2.csv")), QStringList{"yesterday"});
    EXPECT_EQ(rig.lines(rig.path("Datalog_3.csv")).size(), 7 + 1);
    EXPECT_EQ(rig.text("txtFileIndex"), "4") << "moved on to 3 for the run, then advanced";
}

TEST(DatalogTest, AFileThatCannotBeOpenedGivesTheMessageAndNoPass)
{
    LoopRig rig;
    // The relative base name is resolved against the datalog folder, and the folder it names does
    // not exist, so opening the file must fail.
    rig.find("txtDlogFile")->setText("no such folder/Datalog");
    rig.setLogging(true);
    const auto frames = rig.chip.frameCount();
    // No hook is needed to stop anything: the open fails before the loop starts, and the click
    // returns at once.
    rig.button()->click();
    ASSERT_EQ(rig.ui.recorder.messages.size(), 1u);
    const std::string expected = "Error Trying to open datalog file - \n" +
                                 QDir::toNativeSeparators(rig.path("no such folder/Datalog_1.csv")).toStdString() +
                                 "\nThe file may be in use by another application.";
    EXPECT_EQ(rig.ui.recorder.messages[0].text, expected);
    EXPECT_EQ(rig.ui.recorder.messages[0].title, "Clinora Evaluation");
    EXPECT_EQ(rig.chip.frameCount(), frames) << "no pass was made";
    EXPECT_EQ(rig.button()->text(), "Start");
    EXPECT_EQ(rig.state(), "Stopped");
    // A run that got no file uses up no index, so a retry after correcting the name starts at 1
    // again.
    EXPECT_EQ(rig.text("txtFileIndex"), "1");
    EXPECT_EQ(rig.text("txtLoopCount"), "");
    EXPECT_TRUE(rig.find<QCheckBox>("chkDatalog")->isEnabled());
}

TEST(DatalogTest, AnAbsoluteBaseNameKeepsItsFolder)
{
    LoopRig rig;
    QTemporaryDir elsewhere;
    // The base name is a full path outside the rig's folders. The index and the extension are
    // still appended, giving run_1.csv in that folder.
    rig.find("txtDlogFile")->setText(QDir(elsewhere.path()).filePath("run"));
    rig.setLogging(true);
    rig.runLogged(2);
    EXPECT_EQ(rig.lines(QDir(elsewhere.path()).filePath("run_1.csv")).size(), 7 + 2);
    EXPECT_TRUE(rig.ui.recorder.messages.empty());
}

TEST(DatalogTest, AnUnwritableProgramFolderSendsTheDatalogToTheDocumentsFolderAndSaysWhere)
{
    LoopRig rig;
    const QString documents = rig.path("documents");
    // The first entry lies below a folder that does not exist, so no file can be opened there.
    // Nothing in the test creates the documents folder either; the program has to do that.
    rig.window.setDatalogFolders({rig.path("not a folder/program"), documents});
    rig.setLogging(true);
    rig.runLogged(1);
    // The second run checks two things at once: the index carries on to 2 in the documents folder,
    // and the notice is not repeated.
    rig.runLogged(1);
    const QString first = QDir(documents).filePath("Datalog_1.csv");
    EXPECT_EQ(rig.lines(first).size(), 7 + 1);
    EXPECT_EQ(rig.lines(QDir(documents).filePath("Datalog_2.csv")).size(), 7 + 1);
    ASSERT_EQ(rig.ui.recorder.messages.size(), 1u) << "said once";
    EXPECT_NE(rig.ui.recorder.messages[0].text.find(QDir::toNativeSeparators(first).toStdString()), std::string::npos);
}

TEST(DatalogTest, TheInstalledProgramSendsTheDatalogToTheDocumentsFolder)
{
    // The installed program has no datalog folder of its own (its folder is the system's).
    LoopRig rig;
    const QString documents = rig.path("documents");
    // An empty first entry means that there is no program folder to try. Here the complete text of
    // the notice is compared, where the test before this one looks for the path in it.
    rig.window.setDatalogFolders({QString(), documents});
    rig.setLogging(true);
    rig.runLogged(1);
    const QString first = QDir(documents).filePath("Datalog_1.csv");
    EXPECT_EQ(rig.lines(first).size(), 7 + 1);
    ASSERT_EQ(rig.ui.recorder.messages.size(), 1u);
    EXPECT_EQ(rig.ui.recorder.messages[0].text,
              "The datalog goes to your documents folder:\n" + QDir::toNativeSeparators(first).toStdString());
}

// ---- Runs without logging and stops --------------------------------------------------------------

TEST(ReadLoopTest, ARunWithoutLoggingTouchesNeitherTheCountNorTheIndex)
{
    LoopRig rig;
    // A recognisable value that a run without logging must leave alone.
    rig.find("txtLoopCount")->setText("7");
    const auto frames = rig.chip.frameCount();
    // One point belongs to the click and 11 to each pass, so point 30 is the seventh of the third
    // pass (30 - 1 - 22 = 7) and two passes are complete by then.
    rig.runFor(30);
    // Each read takes two frames, so two passes make 2 * 9 * 2 = 36.
    EXPECT_GT(rig.chip.frameCount(), frames + 2 * 9 * 2) << "at least two passes of nine reads";
    EXPECT_EQ(rig.text("txtLoopCount"), "7");
    EXPECT_EQ(rig.text("txtFileIndex"), "1");
    EXPECT_FALSE(QFile::exists(rig.path("Datalog_1.csv")));
    EXPECT_EQ(rig.button()->text(), "Start");
}

TEST(ReadLoopTest, RunningStateIsShownAndTheCheckBoxIsLockedDuringTheRun)
{
    LoopRig rig;
    QString caption, state;
    bool checkEnabled = true;
    int seen = 0;
    // The running state can be seen only from inside the click, so it is copied out at the fifth
    // event point, during the first pause, and compared after the run.
    rig.ui.onProcessEvents = [&] {
        if (++seen == 5) {
            caption = rig.button()->text();
            state = rig.state();
            checkEnabled = rig.find<QCheckBox>("chkDatalog")->isEnabled();
            rig.button()->click();
        }
    };
    rig.button()->click();
    EXPECT_EQ(caption, "STOP");
    EXPECT_EQ(state, "Running");
    EXPECT_FALSE(checkEnabled);
    EXPECT_EQ(rig.state(), "Stopped");
    EXPECT_TRUE(rig.find<QCheckBox>("chkDatalog")->isEnabled());
}

TEST(ReadLoopTest, StoppingDuringThePauseTakesOneSlice)
{
    LoopRig rig;
    rig.freezeTime(); // the test sets the time itself
    // 100 ms is split into ten slices of 10 ms, which leaves plenty of pause to cut short when the
    // stop comes in the third slice.
    rig.find("txtLoopDelay")->setText("100");
    int pumps = 0;
    std::int64_t spunAfterStop = -1;
    rig.ui.onProcessEvents = [&] {
        // Pumps: 1 in the click handler, then per pass 1 in the output read and 10 in the pause.
        if (++pumps == 1 + 1 + 3) {
            rig.button()->click();
            // From here on the total counts just what is spun after the stop.
            rig.loop.total = 0;
        }
    };
    rig.button()->click();
    spunAfterStop = rig.loop.total;
    // The fifth point was the last one: the loop did not go through the remaining seven slices.
    EXPECT_EQ(pumps, 5);
    // The rig's spin loop takes 10 us a turn, so 1000 turns are the 10 ms of the slice whose event
    // point received the click. That slice still runs to its end.
    EXPECT_EQ(spunAfterStop, 1000) << "the one 10 ms slice after the stop";
}

TEST(ReadLoopTest, TheRestAfterAPassTakesInTheLoopsOwnWorkAndTheUsersPauseComesOnTop)
{
    // The loop spends 0.05 ms at each of its 11 event points a pass. From the end of one pass's
    // last frame to the end of the next pass's first, the chip gets at least the 1 ms rest and
    // the user's whole pause. At delay 0 the loop's work falls within the rest (a loop that
    // waited the whole rest and then worked would leave 1.55 ms and more); over the parallel port
    // the last read's own 0.3 ms of pauses comes before it.
    struct Case {
        std::int16_t interface;
        int delayMs;
    };
    for (const Case c : {Case{Settings::kParallelPort, 0}, Case{Settings::kParallelPort, 5},
                         Case{Settings::kUsbAdapter, 0}, Case{Settings::kUsbAdapter, 5}}) {
        LoopRig rig;
        rig.eval.delay.markCalibrated(100); // the fixed minimum pause takes 4 us
        rig.loop.secondsPerPass = 1e-7;
        // The adapter has to be found before it is chosen; with no card ready the run would end
        // after one pass with a message.
        if (c.interface == Settings::kUsbAdapter)
            rig.eval.usb.FindUsbBuffers();
        rig.eval.settings.Interface = c.interface;
        rig.find("txtLoopDelay")->setText(QString::number(c.delayMs));
        // Drops the frames from building the window, so that the gaps below come from this run
        // alone.
        rig.chip.clearFrameLog();
        int pumps = 0;
        rig.ui.onProcessEvents = [&] {
            // The loop's own work, 0.05 ms a point, makes 11 * 0.05 = 0.55 ms a pass.
            rig.clock.advance(5e-5);
            if (++pumps == 1 + 4 * LoopRig::kPumpsPerPass) // the click's own, then four passes
                rig.button()->click();
        };
        rig.button()->click();
        rig.ui.onProcessEvents = nullptr;

        // Within a pass frames come at most 0.3 ms and a frame apart.
        std::vector<double> gaps;
        const std::vector<sim::FrameRecord>& frames = rig.chip.frameLog();
        // A space of more than 0.5 ms between frames can only lie between two passes, because
        // inside a pass it stays near 0.3 ms.
        for (std::size_t i = 1; i < frames.size(); ++i)
            if (frames[i].time - frames[i - 1].time > 5e-4)
                gaps.push_back(frames[i].time - frames[i - 1].time);
        const std::string name = (c.interface == Settings::kUsbAdapter ? "adapter, delay " : "parallel port, delay ") +
                                 std::to_string(c.delayMs);
        // Four passes have three gaps between them. Any other number means that the run length or
        // the separation of passes is off, and the limits below would be applied to the wrong
        // intervals.
        ASSERT_EQ(gaps.size(), 3u) << name;
        for (const double gap : gaps) {
            // The least gap is 1 ms at delay 0 and 6 ms at delay 5. The 1e-9 allows for rounding
            // in the subtraction of times.
            EXPECT_GE(gap, (1.0 + c.delayMs) * 1e-3 - 1e-9) << name;
            if (c.delayMs == 0) {
                // The limit lies between the 1.3 ms of a rest plus the last read's pauses and the
                // 1.55 ms of a rest followed by the loop's work.
                EXPECT_LT(gap, 1.4e-3) << name;
            }
        }
    }
}

TEST(ReadLoopTest, WithoutAnInterfaceTheLoopStopsAfterOnePassAndSaysWhy)
{
    LoopRig rig;
    rig.eval.settings.Interface = Settings::kNoInterface;
    rig.setLogging(true);
    // The target of five is out of reach; the loop has to end by itself. If it kept going, the
    // pass limit in watch() would report it.
    rig.runLogged(5);
    EXPECT_EQ(rig.button()->text(), "Start");
    ASSERT_EQ(rig.ui.recorder.messages.size(), 1u);
    EXPECT_EQ(rig.ui.recorder.messages[0].text, "Please select an interface first");
    // The file is opened and its header written before the first pass finds that there is nothing
    // to read.
    EXPECT_EQ(rig.lines(rig.path("Datalog_1.csv")).size(), 7) << "header only: no made-up records";
    EXPECT_EQ(rig.text("txtLoopCount"), "");
}

TEST(ReadLoopTest, AnAdapterLostBeforeTheRunStopsItAndSaysWhy)
{
    LoopRig rig;
    // FindUsbBuffers is not called in this test, which is why no card is present.
    rig.eval.settings.Interface = Settings::kUsbAdapter; // chosen, but no card is ready
    ASSERT_FALSE(rig.eval.usb.UsbBuf.Present);
    rig.runLogged(5);
    EXPECT_EQ(rig.button()->text(), "Start");
    ASSERT_EQ(rig.ui.recorder.messages.size(), 1u);
    EXPECT_EQ(rig.ui.recorder.messages[0].text, "Please select an interface first");
    EXPECT_EQ(rig.text("txtLoopCount"), "");
}

TEST(ReadLoopTest, LosingTheAdapterCardStopsTheRunAndKeepsWhatWasWritten)
{
    LoopRig rig;
    rig.eval.usb.FindUsbBuffers();
    ASSERT_TRUE(rig.eval.usb.UsbBuf.Present);
    rig.eval.settings.Interface = Settings::kUsbAdapter;
    rig.setLogging(true);
    rig.watch([&] {
        // Taking the card away after the third record makes the reads of the next pass fail.
        // Repeating the assignment at later points does no harm.
        if (rig.text("txtLoopCount") == "3")
            rig.card.unplugged = true;
    });
    rig.button()->click();
    rig.ui.onProcessEvents = nullptr;

    EXPECT_EQ(rig.button()->text(), "Start");
    EXPECT_EQ(rig.state(), "Stopped");
    ASSERT_FALSE(rig.ui.recorder.messages.empty());
    // rfind with position 0 tests whether the text starts with "Error ".
    EXPECT_EQ(rig.ui.recorder.messages[0].text.rfind("Error ", 0), 0u) << rig.ui.recorder.messages[0].text;
    const QStringList lines = rig.lines(rig.path("Datalog_1.csv"));
    EXPECT_EQ(lines.size(), 7 + 3);
    EXPECT_TRUE(lines.last().startsWith("3,"));
    EXPECT_EQ(rig.text("txtLoopCount"), "3");
    // Records were written, so the name counts as used and the index moves on, unlike in a run
    // whose header did not fit.
    EXPECT_EQ(rig.text("txtFileIndex"), "2");
}

TEST(ReadLoopTest, ADatalogWriteThatFailsStopsTheRunSaysWhyAndKeepsEveryWholeRecord)
{
    LoopRig rig;
    rig.setLogging(true);
    std::unique_ptr<FileSizeLimit> full;
    rig.watch([&] {
        // The disk fills up after the third record, with room for part of a fourth.
        if (rig.text("txtLoopCount") == "3" && !full)
            full = std::make_unique<FileSizeLimit>(QFileInfo(rig.path("Datalog_1.csv")).size() + 20);
    });
    rig.button()->click();
    rig.ui.onProcessEvents = nullptr;
    // Lifts the limit before the checks.
    full.reset();

    EXPECT_EQ(rig.button()->text(), "Start");
    ASSERT_EQ(rig.ui.recorder.messages.size(), 1u);
    EXPECT_EQ(rig.ui.recorder.messages[0].text, "Writing the datalog " +
                                                    QDir::toNativeSeparators(rig.path("Datalog_1.csv")).toStdString() +
                                                    " failed: File too large. The records before this pass are kept.");
    const QStringList lines = rig.lines(rig.path("Datalog_1.csv"));
    // The part of the record that did fit has to be cut off again. A remainder would also break
    // the check in lines() that the file ends with CR LF.
    EXPECT_EQ(lines.size(), 7 + 3) << "no part of the fourth record";
    EXPECT_TRUE(lines.last().startsWith("3,"));
    EXPECT_TRUE(rig.find<QCheckBox>("chkDatalog")->isEnabled());
}

TEST(ReadLoopTest, ADatalogWhoseHeaderDoesNotFitIsRemovedAndTheIndexStays)
{
    LoopRig rig;
    rig.setLogging(true);
    {
        // The first header line, "CLINORA Datalog File", already has 20 characters. The limit ends
        // with this block, before the checks.
        FileSizeLimit full(16); // less than the header
        rig.button()->click();
        rig.ui.onProcessEvents = nullptr;
    }
    EXPECT_EQ(rig.button()->text(), "Start");
    ASSERT_EQ(rig.ui.recorder.messages.size(), 1u);
    EXPECT_EQ(rig.ui.recorder.messages[0].text,
              "Writing the datalog " + QDir::toNativeSeparators(rig.path("Datalog_1.csv")).toStdString() +
                  " failed: File too large. Not even the header fit; the file was removed.");
    EXPECT_FALSE(QFileInfo::exists(rig.path("Datalog_1.csv")));
    EXPECT_EQ(rig.text("txtFileIndex"), "1") << "the next run takes the same name";
}

TEST(ReadLoopTest, AnUnpluggedCardIsNamedOnTheSecondLineOfTheAdaptersMessage)
{
    LoopRig rig;
    rig.card.causeOfFailures = "Card 1209:ED03 on bus 1, device 5 was unplugged.";
    // The card is found while still plugged in, so the run begins normally and the failure comes
    // from the transfer.
    rig.eval.usb.FindUsbBuffers();
    rig.eval.settings.Interface = Settings::kUsbAdapter;
    rig.watch([&] {
        // The count box is still empty at the first event point, so the card is gone before a pass
        // can complete.
        if (rig.text("txtLoopCount").isEmpty() || rig.text("txtLoopCount") == "0")
            rig.card.unplugged = true;
    });
    rig.button()->click();
    rig.ui.onProcessEvents = nullptr;
    ASSERT_EQ(rig.ui.recorder.messages.size(), 1u);
    EXPECT_EQ(rig.ui.recorder.messages[0].text, "Error Writing SPI\nCard 1209:ED03 on bus 1, device 5 was unplugged.");
}

TEST(ReadLoopTest, AClickThatRestartsTheLoopDoesNotNestASecondRun)
{
    LoopRig rig;
    rig.setLogging(true);
    int clicks = 0;
    rig.watch([&] {
        // The count stays at 2 over several event points; the clicks counter makes sure the pair
        // of clicks is made once.
        if (rig.text("txtLoopCount") == "2" && clicks == 0) {
            ++clicks;
            rig.button()->click(); // stop ...
            // This click arrives inside the handler of the first one. It must merely cancel the
            // stop and return; a loop started here would run on top of the outer one and open
            // Datalog_2.
            rig.button()->click(); // ... and start again before the loop has noticed
        } else if (rig.text("txtLoopCount") == "4" && clicks == 1) {
            ++clicks;
            rig.button()->click();
        }
    });
    rig.button()->click();
    EXPECT_EQ(rig.lines(rig.path("Datalog_1.csv")).size(), 7 + 4) << "one run went on";
    EXPECT_FALSE(QFile::exists(rig.path("Datalog_2.csv")));
    EXPECT_EQ(rig.text("txtFileIndex"), "2");
}

// ---- Ending the program during a run -----------------------------------------------------------

class ExitDuringLoopTest : public ::testing::TestWithParam<bool> {};

TEST_P(ExitDuringLoopTest, EndsTheRunWithEveryRecordWrittenAndSavesTheConfiguration)
{
    const bool viaMenu = GetParam();
    LoopRig rig;
    rig.eval.settings.PortAddress = 0x278;
    std::string reason;
    ASSERT_TRUE(rig.eval.port.enablePortAccess(reason)); // as choosing 278h in the dialog does
    // The later check that the window is hidden means something only if it was visible before.
    rig.window.show();
    rig.setLogging(true);
    rig.watch([&] {
        // The exit request comes from inside the running loop, so the loop has to unwind through
        // the click handler of a window that is already closing.
        if (rig.text("txtLoopCount") == "5") {
            if (viaMenu)
                rig.find<QAction>("MnuExit")->trigger();
            else
                rig.window.close();
        }
    });
    rig.button()->click();
    rig.ui.onProcessEvents = nullptr;

    EXPECT_FALSE(rig.window.isVisible());
    EXPECT_FALSE(rig.window.readLoop().loopRunning());
    EXPECT_EQ(rig.button()->text(), "Start");
    const QStringList lines = rig.lines(rig.path("Datalog_1.csv"));
    ASSERT_EQ(lines.size(), 7 + 5);
    EXPECT_TRUE(lines.last().startsWith("5,"));
    // The file is read into a fresh Settings, so the port address is checked as stored and not as
    // still held by the rig.
    Settings back;
    ReadConfig(rig.path("Clinora.cfg").toStdString(), back);
    EXPECT_EQ(back.PortAddress, 0x278);
    EXPECT_TRUE(rig.ui.recorder.messages.empty());
}

// True leaves through the Exit menu entry, false by closing the window.
INSTANTIATE_TEST_SUITE_P(Exit, ExitDuringLoopTest, ::testing::Values(true, false));

// ---- What the panels show while the loop runs fast ---------------------------------------------

namespace {

// The status lights, in the order of kStatusFlags.
const char* const kStatusLights[] = {"lblHighSupplyFlag", "lblLowSupplyFlag", "lblWriteFailFlag", "lblSpiWriteFlag",
                                     "lblAlarm1SetFlag",  "lblAlarm2SetFlag", "lblInvOri",        "lblSTFail"};

// A logging run at delay 0 on a board sweeping through its tilt (every pass reads other values),
// stopped after `records` records; the output column's X-inclination box counts what it showed.
struct FastRun {
    explicit FastRun(double showInterval, int records)
    {
        // A pause loop of a fast processor: 100 passes per 10 us, so the fixed minimum pause of 40
        // passes takes 4 us, not the rig's 0.4 ms, and a pass at delay 0 takes about its reads'
        // mandated pauses and the loop's 1 ms.
        rig.eval.delay.markCalibrated(100);
        rig.loop.secondsPerPass = 1e-7;
        rig.chip.sweepTilt(sim::Axis::X);
        rig.chip.sweepTilt(sim::Axis::Y);
        // Set before the run starts. An interval of 0 shows every pass; a longer one lets passes
        // go unshown while their records are still written.
        rig.window.readLoop().setShowInterval(showInterval);
        rig.find("txtLoopDelay")->setText("0");
        rig.setLogging(true);
        // textChanged is not sent when a pass shows the same text again, so this counts visible
        // changes rather than updates. The connection refers to this object, which therefore has
        // to stay where it was built.
        QObject::connect(rig.find("txtReadReg_6"), &QLineEdit::textChanged, [this] { ++shown; });
        rig.runLogged(records);
        lines = rig.lines(rig.path("Datalog_1.csv"));
    }
    LoopRig rig;
    int shown = 0;
    QStringList lines;
};

} // namespace

TEST(ReadLoopShowTest, RecordsAreTheSameWhetherEveryPassIsShownOrOnlyAsManyAsAScreenShows)
{
    constexpr int kRecords = 40;
    const FastRun everyPass(0.0, kRecords);
    const FastRun screenPaced(ReadLoopPanel::kDefaultShowInterval, kRecords);
    ASSERT_EQ(everyPass.lines.size(), 7 + kRecords);
    // Complete files are compared, header included, so leaving passes unshown may alter neither
    // the values read nor their number.
    EXPECT_EQ(screenPaced.lines, everyPass.lines);
    EXPECT_NE(everyPass.lines[7], everyPass.lines.last()) << "the passes read different values";
    // Shown every pass, the box changes on nearly every pass (now and then the chip has no new
    // sample); paced, most passes are left unshown (about three in four at 60 a second).
    EXPECT_GT(everyPass.shown, kRecords * 3 / 4);
    EXPECT_LT(screenPaced.shown, kRecords / 2);
    EXPECT_GE(screenPaced.shown, 2);
}

TEST(ReadLoopShowTest, EveryBoxBarFlagAndLightShowsTheLastPassWhenTheLoopStops)
{
    // Shown during the run: only the first pass (the interval is far longer than the run). The
    // chip's status changes on the way, so the last pass differs from the first in every panel.
    LoopRig rig;
    rig.chip.sweepTilt(sim::Axis::X);
    rig.chip.holdTilt(sim::Axis::Y, -40.0);
    // In seconds, so no second showing falls due during the run. Whatever the panels hold
    // afterwards must have been brought up to date by the stop.
    rig.window.readLoop().setShowInterval(1000.0);
    rig.find("txtLoopDelay")->setText("0");
    rig.setLogging(true);
    rig.watch([&] {
        if (rig.text("txtLoopCount") == "2")
            rig.chip.setForcedStatus(0x0090);
        if (rig.text("txtLoopCount") == "3")
            rig.chip.holdTilt(sim::Axis::Y, 35.0);
        if (rig.text("txtLoopCount") == "6" && rig.button()->text() == "STOP")
            rig.button()->click();
    });
    rig.button()->click();
    rig.ui.onProcessEvents = nullptr;

    const QStringList lines = rig.lines(rig.path("Datalog_1.csv"));
    ASSERT_EQ(lines.size(), 7 + 6);
    const QStringList last = lines.last().split(',');
    ASSERT_EQ(last.size(), 11);
    // Row numbers match field positions. The file has the full value, the box the same value
    // rounded to three decimals.
    for (int row = 1; row <= 7; ++row)
        EXPECT_EQ(rig.text(QStringLiteral("txtReadReg_%1").arg(row).toLatin1().constData()),
                  QString::fromStdString(formatFixed(last[row].toDouble(), 3)))
            << "row " << row;
    EXPECT_NEAR(last[7].toDouble(), 35.0, 0.1);
    struct BarCase {
        const char* bar;
        int recordField;
        // The offset shifts the lowest value to zero and the factor turns units into bar steps: 35
        // degrees give (35 + 90) * 2 = 250, and 0 G gives (0 + 1.5) * 100 = 150.
        double offset;
        double stepsPerUnit;
    };
    for (const BarCase& b : {BarCase{"ProgressBar3", 2, 1.5, 100.0}, BarCase{"ProgressBar4", 3, 1.5, 100.0},
                             BarCase{"ProgressBar1", 6, 90.0, 2.0}, BarCase{"ProgressBar2", 7, 90.0, 2.0}}) {
        auto* bar = rig.find<QProgressBar>(b.bar);
        EXPECT_EQ(bar->value(),
                  barPosition((last[b.recordField].toDouble() + b.offset) * b.stepsPerUnit, 0, bar->maximum()))
            << b.bar;
    }
    EXPECT_EQ(rig.find<QLabel>("lblNewDataFlag")->text(), last[8]);
    EXPECT_EQ(rig.find<QLabel>("lblErrorAlarmFlag")->text(), "Alarm");
    EXPECT_EQ(last[9], "Alarm");
    const int status = last[10].toInt();
    EXPECT_EQ(status, 0x0090);
    EXPECT_EQ(rig.window.LastStatus(), status);
    // Light i belongs to flag i, so kStatusLights has to keep the order of kStatusFlags. With
    // 0x0090, lights whose flag is one of the two set bits read "Alarm" and the others "OK".
    for (std::size_t i = 0; i < kStatusFlags.size(); ++i)
        EXPECT_EQ(rig.find<QLabel>(kStatusLights[i])->text(), (status & kStatusFlags[i].bit) ? "Alarm" : "OK")
            << kStatusLights[i];
}

TEST(ReadLoopShowTest, AStopClickAtAnyPointOfAFastPassEndsTheRunWithinThatPass)
{
    // One click at each event-processing point of the fourth pass in turn.
    for (int point = 0; point < LoopRig::kPumpsPerPass; ++point) {
        // A fresh rig for each point, so that neither the file index nor the chip's state carries
        // over from the previous stop.
        LoopRig rig;
        rig.find("txtLoopDelay")->setText("0");
        rig.setLogging(true);
        int pumps = 0;
        // -1 means not clicked yet. From the click on, the hook merely counts, and the expected 0
        // says that the loop reached no further event point.
        int pumpsAfterClick = -1;
        std::uint64_t framesAtClick = 0;
        int recordsAtClick = 0;
        rig.ui.onProcessEvents = [&] {
            if (pumpsAfterClick >= 0) {
                ++pumpsAfterClick;
                return;
            }
            if (++pumps == 3 * LoopRig::kPumpsPerPass + 1 + point) {
                framesAtClick = rig.chip.frameCount();
                recordsAtClick = rig.text("txtLoopCount").toInt();
                pumpsAfterClick = 0;
                rig.button()->click();
            }
        };
        rig.button()->click();
        rig.ui.onProcessEvents = nullptr;

        EXPECT_EQ(rig.button()->text(), "Start") << point;
        EXPECT_FALSE(rig.window.readLoop().loopRunning()) << point;
        EXPECT_EQ(pumpsAfterClick, 0) << point;
        EXPECT_EQ(rig.chip.frameCount(), framesAtClick) << "no read after the click, at point " << point;
        const int records = rig.text("txtLoopCount").toInt();
        // One more record is allowed, since values already read when the click arrives may still
        // be logged.
        EXPECT_LE(records - recordsAtClick, 1) << point;
        // The count box and the file must agree wherever the stop fell.
        EXPECT_EQ(rig.lines(rig.path("Datalog_1.csv")).size(), 7 + records) << point;
    }
}
