// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/group_frame.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace clinora {

void GroupFrame::paintEvent(QPaintEvent*)
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const Look look{size(),
                    devicePixelRatioF(),
                    static_cast<int>(option.state),
                    static_cast<int>(option.activeSubControls),
                    option.palette.cacheKey(),
                    font().key(),
                    option.text,
                    static_cast<int>(option.direction),
                    style()};
    if (drawing_.isNull() || !(look == drawn_)) {
        drawing_ = QPixmap(size() * look.pixelRatio);
        drawing_.setDevicePixelRatio(look.pixelRatio);
        drawing_.fill(Qt::transparent);
        QStylePainter painter(&drawing_, this);
        // What a painter on the widget itself would start with.
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.setBackground(palette().brush(backgroundRole()));
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
        drawn_ = look;
    }
    // The painter is clipped to the region being repainted.
    QPainter(this).drawPixmap(0, 0, drawing_);
}

} // namespace clinora
