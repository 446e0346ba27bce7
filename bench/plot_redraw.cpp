// SPDX-License-Identifier: GPL-3.0-or-later
// One redraw of the Plot window with a 1-minute span at the adapter's ceiling rate (about 350
// passes a second: 21,000 points in each of the four series shown at first), drawn to the screen:
// handing the chart each pixel column's lowest and highest value against handing it every point.
// Target: the reduced redraw takes at most 1/10 of the full one. Reports both in milliseconds,
// the median of 9 redraws each.
//
//   bench_plot_redraw          (offscreen; QT_QPA_PLATFORM=xcb under xvfb-run for a real X server)

#include <QApplication>
#include <QChartView>
#include <QComboBox>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/frm_main.h"
#include "bench_support.h"
#include "windows/frm_plot.h"

using namespace clinora;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::SimulatedBench run(false);
    FixedWallClock wall(0, 0);
    QWidget main;
    frmPlot plot(run.eval, wall, &main);
    plot.resize(1000, 600);
    plot.show();
    QApplication::processEvents();

    constexpr double kRate = 350.0;
    constexpr int kPasses = 21'000;
    for (int i = 0; i < kPasses; ++i) {
        PlotSample s;
        s.seconds = i / kRate;
        const double t = s.seconds;
        s.values = {3.3,  0.5 * std::sin(t),  0.3 * std::cos(0.7 * t), 1.2,
                    25.0, 30.0 * std::sin(t), 17.5 * std::cos(0.7 * t)};
        for (double& v : s.values)
            v += 0.01 * std::sin(i * 12.9898); // noise, so that every column has a spread
        plot.samples().push(s);
    }
    plot.findChild<QComboBox*>("cboSpan")->setCurrentIndex(3); // 1 min

    const auto medianMs = [&](int columns) {
        plot.setColumnsForDrawing(columns);
        std::vector<double> t;
        for (int r = 0; r < 9; ++r) {
            const double start = run.clock.seconds();
            plot.redraw();
            plot.findChild<QChartView*>("chartOutputs")->grab(); // the drawing itself
            t.push_back((run.clock.seconds() - start) * 1000.0);
        }
        std::nth_element(t.begin(), t.begin() + 4, t.end());
        return t[4];
    };
    const double every = medianMs(1 << 30);
    const double reduced = medianMs(0);
    std::printf("redraw of a 1-minute span, %d passes x 4 series (%s)\n", kPasses,
                qPrintable(QGuiApplication::platformName()));
    std::printf("  every point     %9.2f ms\n", every);
    std::printf("  column extremes %9.2f ms   ratio %.3f  (target <= 0.10)\n", reduced, reduced / every);
    return 0;
}
