// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QTimer;
class QVBoxLayout;

namespace clinora {

namespace sim {
class SimBoard;
}

// "Simulation" (only with --simulate): steers the simulated board. The tilt of both axes (held
// by the sliders and boxes, wandering, or sweeping through the whole range), vibration and the
// chip's own noise (a fixed amount per sample, or a white-noise density), temperature, supply and the auxiliary input, and the faults of the chip, the
// card and the port. It also shows what the chip holds that no other window shows: the flash
// write count, the latched DAC value, and the frames the chip received and those that came too
// soon. Every change acts on what the program reads next. Modeless: it may stay open while the
// read loop runs.
class frmSimulation : public QWidget {
    Q_OBJECT
public:
    // Shows the window kept by `mainWindow`, building it when there is none.
    // With several boards (one per simulated card, card 0's first) the chooser cmbBoard says
    // which one the window steers; it starts on card 0's.
    static frmSimulation* open(const std::vector<sim::SimBoard*>& boards, QWidget* mainWindow);

    frmSimulation(std::vector<sim::SimBoard*> boards, QWidget* mainWindow);

    // Shows the board's state and the chip's counts now (a timer does it a few times a second).
    void refresh();

private:
    void tiltChanged(int axis, double degrees);
    void auxChanged();
    void addBoardChooser(QVBoxLayout* layout);
    QGroupBox* boardBox();
    QGroupBox* surroundingsBox();
    QGroupBox* faultsBox();
    QGroupBox* chipBox();
    void connectControls();

    std::vector<sim::SimBoard*> boards_;
    sim::SimBoard* board_;
    QComboBox* cmbBoard_ = nullptr;
    QSlider* sldTiltX_;
    QSlider* sldTiltY_;
    QDoubleSpinBox* txtTiltX_;
    QDoubleSpinBox* txtTiltY_;
    QRadioButton* optHeld_;
    QRadioButton* optWander_;
    QRadioButton* optSweep_;
    QDoubleSpinBox* txtVibration_;
    QCheckBox* chkChipNoise_;
    QDoubleSpinBox* txtNoiseDensity_;
    QDoubleSpinBox* txtTemperature_;
    QDoubleSpinBox* txtSupply_;
    QRadioButton* optAuxFromDac_;
    QRadioButton* optAuxFixed_;
    QDoubleSpinBox* txtAuxVolts_;
    QCheckBox* chkSelfTestFails_;
    QCheckBox* chkInvalidOrientation_;
    QCheckBox* chkCardUnplugged_;
    QCheckBox* chkShortReplies_;
    QCheckBox* chkStatusLineStuck_;
    QCheckBox* chkChipPowered_;
    QLabel* lblFlashWrites_;
    QLabel* lblDacLatched_;
    QLabel* lblFrames_;
    QLabel* lblViolations_;
    QTimer* refreshTimer_;
};

} // namespace clinora
