#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace clinora {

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
    OutputPanel(RegisterAccess& regs, UserInterface& ui, std::function<void()> refreshStatus,
                QWidget* parent = nullptr);

    // Reads the output rows 1..8 in order, shows them, sets the flags, lets pending events run
    // and refreshes the status panel. The decoded values go to `values`.
    void ReadOutput(OutputValues& values);
    void cmdReadData_Click();

    QProgressBar* bar(int number) const { return bars_.at(static_cast<std::size_t>(number - 1)); }

    // Captions of the two flags after the latest pass ("New"/"Old", "OK"/"Alarm").
    QString newDataCaption() const;
    QString errorAlarmCaption() const;
    // Whether every output read of the latest pass reached the chip.
    bool lastPassReachedChip() const { return passReachedChip_; }

    // Told of every pass whose reads all reached the chip, as it ends: the seven outputs (rows 1..7)
    // and the pass's new-data and alarm flags.
    using PassListener = std::function<void(const std::array<double, 7>& outputs, bool newData, bool alarm)>;
    void setPassListener(PassListener listener) { passListener_ = std::move(listener); }

private:
    QWidget* buildBars();

    RegisterAccess& regs_;
    UserInterface& ui_;
    std::function<void()> refreshStatus_;
    std::array<QLineEdit*, 9> txtReadReg_{};    // elements 1..8
    std::array<QProgressBar*, 4> bars_{};       // ProgressBar1..4
    QLabel* lblNewDataFlag_;
    QLabel* lblErrorAlarmFlag_;
    QPushButton* cmdReadData_;
    bool passReachedChip_ = false;
    PassListener passListener_;
};

} // namespace clinora
