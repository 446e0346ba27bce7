// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <array>
#include <deque>
#include <utility>

#include "windows/plot_samples.h"

class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPainter;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;
class QVBoxLayout;

namespace clinora {

class Clock;
class Evaluation;
class UserInterface;

namespace session {
struct LoopPass;
}

// The X and Y inclination as a bubble level: a dot in a circle, a short trail of the latest
// passes and the two angles in numbers; the circle spans ±90° or, zoomed, ±10°.
class TiltView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTrail = 40;
    static constexpr double kFullRange = 90.0;
    static constexpr double kZoomRange = 10.0;

    explicit TiltView(QWidget* parent = nullptr);
    // A new pass's angles; shown at the next paint.
    void add(double xDegrees, double yDegrees);
    void clear();
    void setZoomed(bool zoomed);
    double range() const { return zoomed_ ? kZoomRange : kFullRange; }
    const std::deque<QPointF>& trail() const { return trail_; }
    QSize sizeHint() const override { return {220, 240}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::deque<QPointF> trail_; // newest last
    bool zoomed_ = false;
};

// "Plot": the seven outputs over time, the tilt as a bubble level and the rate of passes.
// Modeless; it may stay open while the read loop runs. Every pass that reached the chip feeds
// it, and it keeps collecting while it is paused or hidden; the chart is drawn at most about 30
// times a second however fast the passes come.
class frmPlot : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t kKeptPasses = 1'000'000;
    static constexpr double kMinSecondsBetweenDraws = 1.0 / 30.0;
    // Drawing takes at most this share of the time: on a machine where a redraw is slow, the
    // redraws come less often, so a fast read loop keeps its pace.
    static constexpr double kDrawingShare = 0.02;
    static constexpr int kOutputs = 7;

    // The main window's "Plot" command: shows the window kept by `mainWindow`, building it when
    // there is none.
    static frmPlot* open(Evaluation& eval, QWidget* mainWindow);

    frmPlot(Evaluation& eval, QWidget* mainWindow, std::size_t keptPasses = kKeptPasses);

    // One pass: the seven outputs (supply, X/Y acceleration, auxiliary ADC, temperature, X/Y
    // inclination), its flags and its own stamps, which place it on the time axis and in the export.
    void addPass(const session::LoopPass& pass);

    void cmdPause_Click();
    void cmdClear_Click();
    // Writes a PNG of the chart / a CSV of every kept pass; false when the file cannot be written.
    bool saveImage(const QString& path);
    bool exportCsv(const QString& path);
    void cmdSaveImage_Click();
    void cmdExport_Click();

    // Draws now: the visible span, the shown series, the axes, the rate and the count.
    void redraw();

    const SampleStore& samples() const { return store_; }
    SampleStore& samples() { return store_; }
    // The pixel columns a redraw reduces each series to; 0 (the default) for the chart's width.
    // The benchmark sets a huge number to hand the chart every point, for comparison.
    void setColumnsForDrawing(int columns) { columnsOverride_ = columns; }
    bool paused() const { return paused_; }
    int redrawCount() const { return redraws_; }
    // The visible span in seconds (0 for every kept pass).
    double span() const;
    // Passes per second over the last second.
    double rate() const;

    // Time spent painting the chart, told by the chart view.
    void addPaintSeconds(double seconds) { drawSeconds_ += seconds; }

    // Two cursors on the time axis, each on a kept pass: shown while "Cursors" is on, placed with
    // a click on the chart (the nearer cursor goes there) and dragged. The readouts give the time
    // from cursor 1 to cursor 2 and the change of the output chosen in `cboCursorOutput`.
    void chkCursors_Click();
    bool cursorsOn() const;
    // The stamp of the pass cursor `which` (0 or 1) sits on, in the store's seconds.
    double cursorSeconds(int which) const { return cursorAt_.at(static_cast<std::size_t>(which)); }
    // Where `seconds` lies on the chart view's viewport (x), and the time at a viewport x.
    double viewportXAt(double seconds) const;
    double secondsAtViewportX(double x) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each output's lowest and highest value drawn (+inf, -inf for none).
    using Extent = std::array<std::pair<double, double>, kOutputs>;
    void showAxes(double from, double end, double origin, const Extent& extent);
    QVBoxLayout* buildCursorControls();
    // Puts cursor `which` on the kept pass nearest `seconds`.
    void placeCursor(int which, double seconds);
    void showCursorReadouts();
    void paintCursors(QPainter* painter) const;
    void drawSoon();
    void showSeries(int output, bool shown);
    void buildChart();
    QVBoxLayout* buildControls();
    QValueAxis* axisOf(int output) const;

    const Clock& clock_;
    UserInterface& ui_;
    SampleStore store_;
    QChart* chart_;
    QChartView* chartOutputs_;
    std::array<QLineSeries*, kOutputs> series_{};
    std::array<QCheckBox*, kOutputs> chkSeries_{};
    QValueAxis* axisTime_;
    QValueAxis* axisAccel_;
    QValueAxis* axisIncl_;
    QValueAxis* axisSupply_;
    QValueAxis* axisAdc_;
    QValueAxis* axisTemp_;
    QComboBox* cboSpan_;
    QCheckBox* chkFullRange_;
    QCheckBox* chkTiltZoom_;
    QPushButton* cmdPause_;
    QPushButton* cmdClear_;
    QPushButton* cmdSaveImage_;
    QPushButton* cmdExport_;
    QLabel* lblRate_;
    QLabel* lblKept_;
    QCheckBox* chkCursors_;
    QComboBox* cboCursorOutput_;
    QLabel* lblDeltaT_;
    QLabel* lblDeltaValue_;
    std::array<double, 2> cursorAt_{};
    int dragging_ = -1; // the cursor the mouse holds
    double origin_ = 0.0; // the store's seconds at 0 on the time axis
    TiltView* tiltView_;
    QTimer* pending_;
    bool paused_ = false;
    double frozenEnd_ = 0.0; // the newest time shown when the view was paused
    double lastDraw_ = -1e300;
    double drawSeconds_ = 0.0; // what the latest redraw cost, painting included
    int redraws_ = 0;
    int columnsOverride_ = 0;
};

} // namespace clinora
