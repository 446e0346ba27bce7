// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollBar>

namespace clinora {

// A horizontal scroll bar that sets a value on a form. It takes focus by Tab and by click, and
// its keys move the value the way they point, one step per press: Right, Up and PageUp raise it,
// Left, Down and PageDown lower it, Home and End go to the ends. (A plain horizontal QScrollBar
// takes no focus and turns Left and Right round.)
class FormScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit FormScrollBar(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace clinora
