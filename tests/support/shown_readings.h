// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <cmath>
#include <gtest/gtest.h>

#include "support/widgets.h"

namespace clinora::testing {

// The reading the main window shows in output row `row` (txtReadReg_<row>).
inline double shownReading(const QObject& window, int row)
{
    return QLocale().toDouble(findControl(window, QStringLiteral("txtReadReg_%1").arg(row))->text());
}

// What a read shows of the simulated chip at its 3.3 V supply and room temperature, held at
// `xDegrees` and `yDegrees` of tilt: the supply, the temperature, both inclinations, and
// accelerations whose arcsines agree with them.
inline void expectTiltReadings(const QObject& window, double xDegrees, double yDegrees)
{
    constexpr double kPi = 3.14159265358979323846;
    const auto shown = [&window](int row) { return shownReading(window, row); };
    EXPECT_NEAR(shown(1), 3.3, 0.01);
    EXPECT_NEAR(shown(5), 25.0, 0.5);
    EXPECT_NEAR(shown(6), xDegrees, 0.1);
    EXPECT_NEAR(shown(7), yDegrees, 0.1);
    EXPECT_NEAR(std::asin(shown(2)) * 180 / kPi, shown(6), 0.2);
    EXPECT_NEAR(std::asin(shown(3)) * 180 / kPi, shown(7), 0.2);
}

} // namespace clinora::testing
