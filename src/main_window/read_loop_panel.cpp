// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/read_loop_panel.h"

#include <utility>

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <algorithm>
#include <optional>

#include "evaluation/datalog_format.h"
#include "evaluation/evaluation.h"
#include "evaluation/output_pass.h"
#include "main_window/output_panel.h"
#include "main_window/self_test_panel.h"
#include "main_window/settings_panels.h"
#include "main_window/status_panel.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"
#include "widgets/indicator.h"
#include "widgets/panel_cache_style.h"

namespace clinora {

namespace {

const QString kStart = QStringLiteral("Start");
const QString kStop = QStringLiteral("STOP");
constexpr float kMaxLoopDelayMs = 10000.0f;
// How far the file index moves on past existing datalogs before giving up.
constexpr int kMaxIndexSteps = 10000;

QLabel* caption(const char* text, QWidget* parent)
{
    return new QLabel(QString::fromLatin1(text), parent);
}

} // namespace

ReadLoopPanel::ReadLoopPanel(Evaluation& eval, OutputPanel& outputs, StatusPanel& status, SettingsPanels& settings,
                             QWidget* parent)
    : GroupFrame(QStringLiteral("Loop Setup"), parent),
      eval_(eval),
      outputs_(outputs),
      status_(status),
      settings_(settings),
      folders_(DatalogFolders::standard())
{
    setObjectName(QStringLiteral("frameLoopRun"));

    cmdReadLoop_ = new QPushButton(kStart, this);
    cmdReadLoop_->setObjectName(QStringLiteral("cmdReadLoop"));
    cmdReadLoop_->setToolTip(QStringLiteral("Start Loop Read"));
    lblLoopState_ = makeIndicator(QStringLiteral("lblLoopState"), QStringLiteral("Stopped"), this);
    txtLoopDelay_ = new QLineEdit(this);
    txtLoopDelay_->setObjectName(QStringLiteral("txtLoopDelay"));
    txtLoopDelay_->setMaximumWidth(70);
    chkDatalog_ = new QCheckBox(QStringLiteral("Log Data to File"), this);
    chkDatalog_->setObjectName(QStringLiteral("chkDatalog"));
    // Two time fields at the end of every record; off, the files keep their classic layout.
    chkTimestamps_ = new QCheckBox(QStringLiteral("Timestamps"), this);
    chkTimestamps_->setObjectName(QStringLiteral("chkTimestamps"));
    chkTimestamps_->setToolTip(QStringLiteral("Seconds since the first pass and the time of day in every record"));
    txtDlogFile_ = new QLineEdit(QStringLiteral("Datalog"), this);
    txtDlogFile_->setObjectName(QStringLiteral("txtDlogFile"));
    txtFileIndex_ = new QLineEdit(QStringLiteral("1"), this);
    txtFileIndex_->setObjectName(QStringLiteral("txtFileIndex"));
    txtFileIndex_->setMaximumWidth(50);
    txtLoopCount_ = new QLineEdit(this);
    txtLoopCount_->setObjectName(QStringLiteral("txtLoopCount"));
    txtLoopCount_->setMaximumWidth(90);
    txtLoopCount_->setStyle(panelCacheStyle());   // counts up to 60 times a second

    auto* grid = new QGridLayout(this);
    grid->addWidget(cmdReadLoop_, 0, 0);
    grid->addWidget(lblLoopState_, 0, 1, 1, 2);
    grid->addWidget(caption("Loop Delay (mS)", this), 1, 0);
    grid->addWidget(txtLoopDelay_, 1, 1);
    grid->addWidget(chkDatalog_, 2, 0, 1, 2);
    grid->addWidget(chkTimestamps_, 2, 2);
    grid->addWidget(caption("File", this), 3, 0);
    grid->addWidget(txtDlogFile_, 3, 1);
    grid->addWidget(txtFileIndex_, 3, 2);
    grid->addWidget(caption("Record cnt", this), 4, 0);
    grid->addWidget(txtLoopCount_, 4, 1);

    connect(cmdReadLoop_, &QPushButton::clicked, this, [this] { cmdReadLoop_Click(); });
    connect(txtLoopDelay_, &QLineEdit::textChanged, this, [this] { txtLoopDelay_Change(); });
    connect(chkDatalog_, &QCheckBox::toggled, this, [this] { chkDatalog_Click(); });
}

void ReadLoopPanel::initialise()
{
    DatalogOn = false;
    txtLoopDelay_->setText(QStringLiteral("10"));
    LoopDelayMs = static_cast<float>(numberIn(txtLoopDelay_->text()));
}

void ReadLoopPanel::txtLoopDelay_Change()
{
    const char sep = decimalSeparator();
    if (!isNumberText(txtLoopDelay_->text()))
        txtLoopDelay_->setText(QStringLiteral("0"));   // runs this handler again on "0"
    LoopDelayMs = static_cast<float>(std::clamp(numberIn(txtLoopDelay_->text()), 0.0, double(kMaxLoopDelayMs)));
    // The box shows the whole number; when that changes the text, this handler runs again on it.
    txtLoopDelay_->setText(QString::fromStdString(formatFixed(LoopDelayMs, 0, sep)));
}

void ReadLoopPanel::chkDatalog_Click()
{
    DatalogOn = chkDatalog_->isChecked();
}

bool ReadLoopPanel::running() const
{
    return cmdReadLoop_->text() == kStop;
}

void ReadLoopPanel::showRunning()
{
    cmdReadLoop_->setText(kStop);
    setIndicator(lblLoopState_, QStringLiteral("Running"), kGreen);
}

void ReadLoopPanel::showStopped()
{
    cmdReadLoop_->setText(kStart);
    setIndicator(lblLoopState_, QStringLiteral("Stopped"), lblLoopState_->palette().color(QPalette::Button));
}

void ReadLoopPanel::cmdReadLoop_Click()
{
    if (running())
        showStopped();
    else
        showRunning();
    eval_.ui.processEvents();
    // A click that restarts the loop while its earlier run is still unwinding (two clicks handled
    // in one event pass) lets that run go on instead of nesting a second one inside it.
    if (running() && !loopActive_)
        ReadOutputLoop();
}

bool ReadLoopPanel::openDatalog(const DatalogFormat& format, bool timestamps)
{
    bool usedFallback = false;
    for (int step = 0; step < kMaxIndexSteps; ++step) {
        fileName_ = QDir::toNativeSeparators(clinora::datalogFileName(
            folders_, txtDlogFile_->text(), txtFileIndex_->text(), format.extension, &usedFallback));
        // An earlier datalog is never replaced: the index moves on to the next free name.
        if (QFileInfo::exists(fileName_)) {
            txtFileIndex_->setText(nextFileIndex(txtFileIndex_->text(), format.decimalSeparator));
            continue;
        }
        if (!file_.create(fileName_)) {
            if (QFileInfo::exists(fileName_))
                continue;
            return false;
        }
        if (usedFallback && !fallbackShown_) {
            fallbackShown_ = true;
            eval_.ui.message((folders_.program.isEmpty() ? "The datalog goes to your documents folder:\n"
                                                         : "The program's folder cannot be written; the datalog goes to\n") +
                             fileName_.toStdString());
        }
        DatalogHeader header;
        header.date = datalogDate(*wallClock_);
        header.loopDelayMs = LoopDelayMs;
        header.smplPrd = settings_.txtSmplPrd()->text().toLocal8Bit().toStdString();
        header.avgCnt = settings_.txtAvgCnt()->text().toLocal8Bit().toStdString();
        header.selfTest = (eval_.dio.MscCtrlWord & SelfTestPanel::kSelfTestBit) != 0;
        header.timestamps = timestamps;
        if (file_.write(datalogHeaderText(header, format)))
            return true;
        // A file without even its header is no datalog; left behind it would only take an index.
        const std::string reason = file_.errorText().toStdString();
        headerProblem_ = "Writing the datalog " + fileName_.toStdString() + " failed: " + reason +
                         ". Not even the header fit; " +
                         (file_.remove() ? "the file was removed." : "the file could not be removed.");
        return false;
    }
    return false;
}

void ReadLoopPanel::failRun()
{
    if (!headerProblem_.empty())
        return stopAfterFileError(std::exchange(headerProblem_, std::string()));
    stopAfterFileError("Error Trying to open datalog file - \n" + fileName_.toStdString() +
                       "\nThe file may be in use by another application.");
}

void ReadLoopPanel::failWrite()
{
    stopAfterFileError("Writing the datalog " + fileName_.toStdString() + " failed: " +
                       file_.errorText().toStdString() + ". The records before this pass are kept.");
}

void ReadLoopPanel::stopAfterFileError(const std::string& message)
{
    txtLoopCount_->setUpdatesEnabled(true);
    chkDatalog_->setEnabled(true);
    chkTimestamps_->setEnabled(true);
    file_.close();
    showStopped();
    loopActive_ = false;
    eval_.ui.message(message);
}

void ReadLoopPanel::showPass(const OutputPass& pass)
{
    outputs_.showPass(pass);
    if (pass.statusReachedChip)
        status_.showStatus(pass.status);
}

void ReadLoopPanel::ReadOutputLoop()
{
    loopActive_ = true;
    exiting_ = false;
    // However the run ends, the adapter gets back the user's word delay.
    struct EndBursts {
        RegisterAccess& regs;
        ~EndBursts() { regs.EndBursts(); }
    } endBursts{eval_.regs};
    const DatalogFormat format = DatalogFormat::forLocale(QLocale());
    chkDatalog_->setEnabled(false);
    chkTimestamps_->setEnabled(false);
    const bool logging = chkDatalog_->isChecked();
    const bool timestamps = chkTimestamps_->isChecked();
    if (logging && !openDatalog(format, timestamps))
        return failRun();
    DatalogStamper stamper(eval_.clock, *wallClock_);

    std::int64_t n = 0;
    std::optional<double> lastShown;   // when the panels last showed a pass, by the run's clock
    bool latestShown = true;           // the panels show the latest pass read
    do {
        // A card or port lost before this pass sends nothing and says nothing; one lost during
        // it has shown its own message.
        const bool adapterReady = eval_.usb.UsbBuf.Present;
        const bool portReady = eval_.port.usable();
        const OutputPass pass = outputs_.readPass();
        eval_.delay.owe(kRestAfterPassMs);
        if (pass.statusReachedChip)
            status_.keepStatus(pass.status);
        latestShown = false;
        const double now = eval_.clock.seconds();
        if (!lastShown || now - *lastShown >= showInterval_) {
            showPass(pass);
            lastShown = now;
            latestShown = true;
        }
        eval_.ui.processEvents();
        std::optional<DatalogStamp> stamp;
        if (logging && timestamps)
            stamp = stamper.stamp();
        if (exiting_)
            break;   // the program is ending: the pass in progress is not recorded
        if (!pass.reachedChip()) {
            // Nothing fresh came back: stop rather than record words that were not read, and
            // say why unless the adapter already has.
            const Settings& s = eval_.settings;
            if (s.Interface == Settings::kNoInterface || (s.Interface == Settings::kUsbAdapter && !adapterReady) ||
                (s.Interface == Settings::kParallelPort && !portReady))
                eval_.ui.message("Please select an interface first");
            showStopped();
            break;
        }
        ++n;
        if (logging) {
            DatalogRecord record = datalogRecordFromPass(n, pass);
            record.stamp = stamp;
            if (!file_.write(datalogRecordText(record, format))) {
                if (!latestShown)
                    showPass(pass);
                return failWrite();
            }
            // The count is always the number of records, but it is painted with the panels.
            txtLoopCount_->setUpdatesEnabled(latestShown);
            txtLoopCount_->setText(QString::number(n));
        }
        if (LoopDelayMs > 0)
            eval_.delay.payOwed();
        for (int k = 0; k < kPauseSlices && running() && !exiting_; ++k)
            pauseSlice(LoopDelayMs / kPauseSlices);
    } while (running() && !exiting_);

    // The run ends showing its last pass and its count.
    if (!latestShown && !exiting_)
        showPass(outputs_.lastPass());
    txtLoopCount_->setUpdatesEnabled(true);
    file_.close();
    if (DatalogOn && !exiting_)
        txtFileIndex_->setText(nextFileIndex(txtFileIndex_->text(), format.decimalSeparator));
    chkDatalog_->setEnabled(true);
    chkTimestamps_->setEnabled(true);
    loopActive_ = false;
}

void ReadLoopPanel::pauseSlice(float ms)
{
    if (ms == 0.0f) {
        eval_.ui.processEvents();
        if (!exiting_)
            eval_.delay.Delay(0);
        return;
    }
    // Events are handled as they come while the slice lasts, the processor idle in between; the
    // slice's last stretch is paused precisely. A click on STOP ends the slice at once.
    const double end = eval_.clock.seconds() + DelayTimer::pauseSeconds(ms);
    const auto stopAsked = [this] { return !running() || exiting_; };
    eval_.ui.waitForEventsUntil(eval_.clock, end - eval_.delay.wakeMargin(), stopAsked);
    if (!stopAsked())
        eval_.delay.pauseUntil(end);
}

void ReadLoopPanel::endForExit()
{
    if (!loopActive_)
        return;
    exiting_ = true;
    showStopped();
    file_.close();
}

} // namespace clinora
