// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace clinora {

// The small window a slow start shows until the main window appears: the program's name,
// "Starting..." and the progress of the pause-loop calibration, the one step of the start that
// could take long on a slow machine. It closes itself as soon as another window of the program is
// shown (the main window, or a message that comes first).
class frmSplash final : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);

    // Shows the window in the middle of the screen and has it painted at once (the calibration
    // keeps the event loop busy).
    void showNow();
    // Moves the bar to `fraction` (0 to 1) and paints it, handling no user input meanwhile.
    void setProgress(double fraction);

    QProgressBar* progressBar() const { return prgCalibration_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* lblProgramName_;
    QProgressBar* prgCalibration_;
};

} // namespace clinora
