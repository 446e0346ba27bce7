// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;
class QScrollBar;

namespace clinora {

class Evaluation;

// The sample period, averaging, sleep and auxiliary DAC panels. Each scroll bar holds a register
// value; the two boxes beside it only show that value and its physical quantity, so whatever is
// typed or put into them is at once replaced by the text derived from the scroll bar.
//
// The scroll bars do not track while dragged: a change (and its register write) happens when the
// thumb is released, on an arrow or page step, or when the program sets a different value.
class SettingsPanels : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPanels(Evaluation& eval, QWidget* parent = nullptr);

    // Scroll bar changes: run on every real change of the value, by the user or the program.
    void hscSmplPrd_Change();
    void hscAvgCnt_Change();
    void hscSleep_Change();
    void hscAuxDAC_Change();

    // The mirrors: each box shows the conversion of its scroll bar's value, whatever was put in.
    void txtSmplPrd_Change();
    void txtSmplPrdmsec_Change();
    void txtAvgCnt_Change();
    void txtAvgCntLoops_Change();
    void txtSlpCnt_Change();
    void txtSlpCntSec_Change();
    void txtAuxDac_Change();
    void txtAuxDacV_Change();

    // Fills every box from its scroll bar (the mirrors), writing nothing: after the setup read the
    // boxes show the chip's values even where a scroll bar already stood at them.
    void showValues();

    // The sleep count is shown only; nothing is sent to the chip.
    void cmdSleep_Click() {}

    QScrollBar* hscSmplPrd() const { return hscSmplPrd_; }
    QScrollBar* hscAvgCnt() const { return hscAvgCnt_; }
    QScrollBar* hscSleep() const { return hscSleep_; }
    QScrollBar* hscAuxDAC() const { return hscAuxDAC_; }
    QLineEdit* txtSmplPrd() const { return txtSmplPrd_; }
    QLineEdit* txtAvgCnt() const { return txtAvgCnt_; }
    QLineEdit* txtSlpCnt() const { return txtSlpCnt_; }
    QLineEdit* txtSlpCntSec() const { return txtSlpCntSec_; }

    // The texts each box ends up showing for a scroll bar value v.
    static QString smplPrdMsecText(int v);
    static QString avgCntLoopsText(int v);
    static QString slpCntSecText(int v);
    static QString auxDacVoltsText(int v);

private:
    QScrollBar* makeBar(const char* name, int minimum, int maximum, int value, void (SettingsPanels::*handler)());
    QLineEdit* makeBox(const char* name, void (SettingsPanels::*mirror)());
    static void mirror(QLineEdit* box, const QString& text);

    Evaluation& eval_;
    QScrollBar* hscSmplPrd_;
    QScrollBar* hscAvgCnt_;
    QScrollBar* hscSleep_;
    QScrollBar* hscAuxDAC_;
    QLineEdit* txtSmplPrd_;
    QLineEdit* txtSmplPrdmsec_;
    QLineEdit* txtAvgCnt_;
    QLineEdit* txtAvgCntLoops_;
    QLineEdit* txtSlpCnt_;
    QLineEdit* txtSlpCntSec_;
    QLineEdit* txtAuxDac_;
    QLineEdit* txtAuxDacV_;
    QPushButton* cmdSleep_;
};

} // namespace clinora
