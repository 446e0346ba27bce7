// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/scale_ruler.h"

#include <QPainter>
#include <algorithm>

namespace clinora {

ScaleRuler::ScaleRuler(QStringList marks, QWidget* parent) : QWidget(parent), marks_(std::move(marks))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ScaleRuler::sizeHint() const
{
    return {300, fontMetrics().height() + 6};
}

void ScaleRuler::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm = fontMetrics();
    const int n = static_cast<int>(marks_.size());
    const int tickTop = fm.height() + 1;
    for (int i = 0; i < n; ++i) {
        const int x = n > 1 ? i * (width() - 1) / (n - 1) : width() / 2;
        const int w = fm.horizontalAdvance(marks_[i]);
        const int left = std::max(0, std::min(x - w / 2, width() - w)); // a narrow ruler keeps the mark at 0
        p.drawText(left, fm.ascent(), marks_[i]);
        p.drawLine(x, tickTop, x, height() - 1);
    }
}

} // namespace clinora
