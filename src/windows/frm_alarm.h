// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

#include "chip/alarm_sources.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QShowEvent;

namespace clinora {

class Evaluation;
class RegTable;

// The eight alarm sources, in the order of the source lists and of the Alm_Ctrl source fields.
inline constexpr int kAlarmSourceCount = chip::alarm_source::kCount;

// The units text of a source index ("noSrc", "V", "g", "DegC", "Deg"); empty outside 0..7.
QString SetSourceUnits(int index);

// An alarm magnitude count (0..16383) in the engineering units of `source`, in single precision:
// the signed sources read the count as 14-bit two's complement. Nothing for "Disabled" or an
// unknown source.
std::optional<float> magCountsToUnits(const RegTable& table, int source, double counts);

// The count (0..16383) that stands for `units` with `source`, halves to even; nothing for
// "Disabled" or an unknown source. Values beyond the field are held at its ends: 0..16383 for
// the unsigned sources, -8192..8191 counts for the signed ones, which then wrap into 14 bits.
std::optional<int> magUnitsToCounts(const RegTable& table, int source, double units);

// "Alarms": the two alarms of the chip (source, mode, sample period, magnitude and direction)
// and their shared output pin. Modal. Every change is written at once and read back. Closing it
// unloads it: each opening starts afresh and reads the chip.
class FrmAlarm : public QDialog {
    Q_OBJECT
public:
    // The main window's "Alarms" command, after Check_Interface: opens the window modally at the
    // main window's left and top.
    static void open(Evaluation& eval, QWidget* mainWindow);

    FrmAlarm(Evaluation& eval, QWidget* mainWindow);

    void Form_Load();
    void Form_Activate();

    // Reads Alm_Mag1/2, ALM_SMPL1/2 and Alm_Ctrl and brings every control up to date.
    void ReadAlarmSetup();
    // The magnitude `counts` of `alarm` (1 or 2) in the units of the source chosen in its list,
    // with eight decimals; empty when the source is "Disabled".
    QString ScaleMagBits(int alarm, double counts) const;

    void cmbSource1_Click() { sourceClick(1); }
    void cmbSource2_Click() { sourceClick(2); }
    void cmdMode1_Click() { modeClick(1); }
    void cmdMode2_Click() { modeClick(2); }
    void cmdAlarmOut_Click();
    void cmdAlarmPin_Click();
    void cmdAlarmPolarity_Click();
    void txtAlmCtrl_Change();
    void vsSamp1_Change() { sampChange(1); }
    void vsSamp2_Change() { sampChange(2); }
    // Key-up handlers take the key code: 13 Enter, 37 to 40 the arrow keys.
    void txtSamp1Lsb_KeyUp(int keyCode) { sampKeyUp(1, keyCode); }
    void txtSamp2Lsb_KeyUp(int keyCode) { sampKeyUp(2, keyCode); }

    void cmdGT1_Click() { directionClick(1); }
    void cmdGT2_Click() { directionClick(2); }
    void vsMag1_Change() { magChange(1); }
    void vsMag2_Change() { magChange(2); }
    void txtMag1lsb_KeyUp(int keyCode) { magKeyUp(1, keyCode); }
    void txtMag2Lsb_KeyUp(int keyCode) { magKeyUp(2, keyCode); }
    void txtMag1units_Change() { unitsChange(1); }
    void txtMag2units_Change() { unitsChange(2); }
    void txtMag1units_KeyUp(int keyCode) { unitsKeyUp(1, keyCode); }
    void txtMag2units_KeyUp(int keyCode) { unitsKeyUp(2, keyCode); }

    std::int32_t AlarmSource1 = 0;
    std::int32_t AlarmSource2 = 0;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls of one alarm; index 0 is alarm 1.
    struct AlarmControls {
        QComboBox* source = nullptr;
        QPushButton* mode = nullptr;
        QLineEdit* almCtrl = nullptr;
        QScrollBar* samp = nullptr;
        QLineEdit* sampLsb = nullptr;
        QLineEdit* sampHex = nullptr;
        QScrollBar* mag = nullptr;
        QLineEdit* magLsb = nullptr;
        QLineEdit* magHex = nullptr;
        QLineEdit* magUnits = nullptr;
        QPushButton* gt = nullptr;
        QLabel* units = nullptr;
    };

    QWidget* buildAlarm(int alarm);
    QWidget* buildOutput();
    AlarmControls& controls(int alarm) { return alarms_[static_cast<std::size_t>(alarm - 1)]; }
    const AlarmControls& controls(int alarm) const { return alarms_[static_cast<std::size_t>(alarm - 1)]; }
    std::int32_t& alarmSource(int alarm) { return alarm == 1 ? AlarmSource1 : AlarmSource2; }

    void sourceClick(int alarm);
    void modeClick(int alarm);
    void sampChange(int alarm);
    void sampKeyUp(int alarm, int keyCode);
    void directionClick(int alarm);
    void magChange(int alarm);
    void magKeyUp(int alarm, int keyCode);
    void unitsChange(int alarm);
    void unitsKeyUp(int alarm, int keyCode);
    // Writes AlmCtrlWord, pauses and shows what the chip then holds.
    void writeAlmCtrl();
    // Whether the pin may take the alarm output: refuses or asks as its owner requires.
    bool mayTakePin(int pin, bool moving);
    std::int32_t magWord(int alarm, int counts) const;
    // Shows the count's value in a units box whose rewrite waited for the user to finish typing.
    void refreshTypedUnits(int alarm);

    Evaluation& eval_;
    QWidget* mainWindow_;
    std::array<AlarmControls, 2> alarms_;
    QLineEdit* txtAlmCtrl_ = nullptr;
    QLineEdit* txtAlmCtrl2_ = nullptr;
    QPushButton* cmdAlarmOut_ = nullptr;
    QPushButton* cmdAlarmPolarity_ = nullptr;
    QPushButton* cmdAlarmPin_ = nullptr;
    bool keepTypedUnits_ = false;
    std::array<bool, 2> unitsStale_{};
};

} // namespace clinora
