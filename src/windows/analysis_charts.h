// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "analysis/analyse.h"

class QChart;

namespace clinora {

// The Analysis window's two log-log charts, drawn from the analyses of the chosen outputs: afresh,
// or, when the chart shows series of the same layout, by moving their points.

// Allan deviation against tau: each output's curve with its error bars, the slope guides -1/2, 0
// and +1/2 through the first output's curve, and the figures marked where they were read.
void drawAllanChart(QChart& chart, const std::vector<analysis::OutputAnalysis>& outputs);

// Spectral density (unit/sqrt(Hz)) against frequency, each output reduced to at most about
// `points` log-spaced points (the mean density in each).
void drawSpectrumChart(QChart& chart, const std::vector<analysis::OutputAnalysis>& outputs, int points = 600);

// The spectrum reduced for drawing: log-spaced bands from the first bin up, each the mean of its
// bins; pairs of frequency and density.
std::vector<std::pair<double, double>> reducedSpectrum(const analysis::Psd& psd, int points);

} // namespace clinora
