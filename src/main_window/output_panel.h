// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "evaluation/output_pass.h"
#include "platform/wall_clock.h"
#include "session/read_loop.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace clinora {

class Clock;
class RegisterAccess;
class UserInterface;

// The values of one output pass, slots 1..8 (the output rows); slots 0 and 9 are the caller's.
using OutputValues = std::array<std::optional<double>, 10>;

// A bar indicator's position for a scaled value: rounded halves to even, held inside min..max.
int barPosition(double scaled, int minimum, int maximum);

// The output column ("Output  Registers"), the new-data and status flags and the four bars.
class OutputPanel : public QWidget {
    Q_OBJECT
public:
    // `showStatus` shows the Status register that a pass read; `clock` stamps a single read.
    OutputPanel(RegisterAccess& regs, UserInterface& ui, const Clock& clock,
                std::function<void(std::int32_t status)> showStatus, QWidget* parent = nullptr);

    // Reads one output pass (rows 1..8, then Status), stamps it, tells the listeners, shows the
    // outputs, sets the flags, lets pending events run and shows the pass's Status. The decoded
    // values go to `values`.
    void ReadOutput(OutputValues& values);
    void cmdReadData_Click();

    // The parts of ReadOutput for the read loop, which reads every pass but shows only as many
    // as a screen can: readPass reads one pass and keeps it as the latest, showing nothing;
    // tellListeners hands the listeners a stamped pass whose outputs reached the chip; showPass
    // puts a pass in the boxes, bars and flags (not Status), which keep what they showed when its
    // outputs did not reach the chip.
    const OutputPass& readPass();
    void tellListeners(const session::LoopPass& pass);
    void showPass(const OutputPass& pass);
    // The time of day a single read is stamped with (the system's by default).
    void setWallClock(const WallClock& clock) { wallClock_ = &clock; }

    QProgressBar* bar(int number) const { return bars_.at(static_cast<std::size_t>(number - 1)); }

    // Captions of the two flags after the latest pass ("New"/"Old", "OK"/"Alarm").
    QString newDataCaption() const;
    QString errorAlarmCaption() const;
    // Whether every output read of the latest pass reached the chip.
    bool lastPassReachedChip() const { return lastPass_.outputsReachedChip; }
    // The latest pass as read.
    const OutputPass& lastPass() const { return lastPass_; }

    // Told of every pass whose output reads all reached the chip, whole and with its stamps: the
    // loop's own stamps for a pass of the read loop, the moment it was read for a single read.
    // The plot's listener, then the Analysis window's.
    using PassListener = std::function<void(const session::LoopPass& pass)>;
    void setPassListener(PassListener listener) { passListener_ = std::move(listener); }
    void setAnalysisListener(PassListener listener) { analysisListener_ = std::move(listener); }

private:
    QWidget* buildBars();

    RegisterAccess& regs_;
    UserInterface& ui_;
    const Clock& clock_;
    SystemWallClock systemWallClock_;
    const WallClock* wallClock_ = &systemWallClock_;
    std::function<void(std::int32_t)> showStatus_;
    std::array<QLineEdit*, 9> txtReadReg_{}; // elements 1..8
    std::array<QProgressBar*, 4> bars_{}; // ProgressBar1..4
    QLabel* lblNewDataFlag_;
    QLabel* lblErrorAlarmFlag_;
    QPushButton* cmdReadData_;
    OutputPass lastPass_;
    PassListener passListener_;
    PassListener analysisListener_;
};

} // namespace clinora
