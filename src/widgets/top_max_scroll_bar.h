// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollBar>

namespace clinora {

// A vertical scroll bar with its largest value at the top. Qt only draws an inverted bar upside
// down; here the arrows, clicks in the groove, the arrow keys and the wheel move the thumb the way
// they point as well: the top arrow raises the value.
class TopMaxScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit TopMaxScrollBar(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace clinora
