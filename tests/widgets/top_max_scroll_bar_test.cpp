// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <functional>

#include "widgets/top_max_scroll_bar.h"

using namespace clinora;

namespace {

// Sends mouse, key and wheel events straight to a scroll bar and checks that whatever points up
// raises its value. Each check goes through after(), which sets the value to 100, runs one action
// and returns the new value, so the checks do not depend on each other. The fixed size and range
// give the click positions their meaning.
struct Bar {
    Bar()
    {
        bar.setRange(0, 255);
        // Differs from the single step, left at Qt's default of 1, so the result tells an arrow
        // click (101) from a groove click (110).
        bar.setPageStep(10);
        bar.resize(20, 200);
        bar.show();
    }
    ~Bar() { bar.hide(); }

    int after(const std::function<void()>& act)
    {
        bar.setValue(100);
        act();
        return bar.value();
    }
    void click(int y)
    {
        const QPoint p(10, y);
        QMouseEvent press(QEvent::MouseButtonPress, p, bar.mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&bar, &press);
        // The release ends the press at once, before the arrow or groove starts to repeat.
        QMouseEvent release(QEvent::MouseButtonRelease, p, bar.mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&bar, &release);
    }
    void key(Qt::Key k)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(&bar, &e);
    }
    void wheel(int delta)
    {
        const QPointF p(10, 100);
        QWheelEvent e(p, bar.mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&bar, &e);
    }

    TopMaxScrollBar bar;
};

} // namespace

TEST(TopMaxScrollBarTest, EverythingPointingUpRaisesTheValue)
{
    Bar b;
    EXPECT_EQ(b.after([&] { b.click(3); }), 101) << "top arrow";
    EXPECT_EQ(b.after([&] { b.click(196); }), 99) << "bottom arrow";
    EXPECT_EQ(b.after([&] { b.click(30); }), 110) << "groove above the thumb";
    EXPECT_EQ(b.after([&] { b.key(Qt::Key_Up); }), 101);
    EXPECT_EQ(b.after([&] { b.key(Qt::Key_Down); }), 99);
    // 120 is one notch of a usual wheel. Only the direction is checked, as the number of lines per
    // notch is a system setting.
    EXPECT_GT(b.after([&] { b.wheel(120); }), 100) << "wheel up";
    EXPECT_LT(b.after([&] { b.wheel(-120); }), 100) << "wheel down";
}
