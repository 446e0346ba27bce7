// SPDX-License-Identifier: GPL-3.0-or-later
// One redraw of the Plot window with a 1-minute span at the adapter's ceiling rate (about 350
// passes a second: 21,000 points in each of the four series shown at first), drawn to the screen:
// handing the chart each pixel column's lowest and highest value against handing it every point.
// Target: the reduced redraw takes at most 1/10 of the full one. Reports both in milliseconds of
// this thread's processor time (what the redraw costs, whatever else the machine runs) and of
// the wall clock, the median of 15 redraws each, the two ways taking turns.
//
//   bench_plot_redraw          (offscreen; QT_QPA_PLATFORM=xcb under xvfb-run for a real X server)

#include <QApplication>
#include <QChartView>
#include <QComboBox>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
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
    QWidget main;
    frmPlot plot(run.eval, &main);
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

    // The two ways take turns, so that the machine's moods fall on both; each redraw hands the
    // chart other points than the one before, as a running plot does.
    struct Cost {
        std::vector<double> cpuMs;
        std::vector<double> wallMs;
    };
    const auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    const auto redraw = [&](int columns, Cost& cost) {
        plot.setColumnsForDrawing(columns);
        const double cpu = cpuSeconds();
        const double wall = run.clock.seconds();
        plot.redraw();
        plot.findChild<QChartView*>("chartOutputs")->grab(); // the drawing itself
        cost.cpuMs.push_back((cpuSeconds() - cpu) * 1000.0);
        cost.wallMs.push_back((run.clock.seconds() - wall) * 1000.0);
    };
    Cost every;
    Cost reduced;
    for (int r = 0; r < 15; ++r) {
        redraw(1 << 30, every);
        redraw(0, reduced);
    }
    std::printf("redraw of a 1-minute span, %d passes x 4 series (%s), medians of 15\n", kPasses,
                qPrintable(QGuiApplication::platformName()));
    std::printf("                  processor        wall\n");
    std::printf("  every point     %9.2f ms %9.2f ms\n", bench::median(every.cpuMs), bench::median(every.wallMs));
    std::printf("  column extremes %9.2f ms %9.2f ms\n", bench::median(reduced.cpuMs), bench::median(reduced.wallMs));
    std::printf("  ratio           %9.3f    %9.3f     (target <= 0.10, processor)\n",
                bench::median(reduced.cpuMs) / bench::median(every.cpuMs),
                bench::median(reduced.wallMs) / bench::median(every.wallMs));
    return 0;
}
