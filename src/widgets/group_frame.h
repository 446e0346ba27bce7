// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>
#include <QPixmap>

namespace clinora {

// A group box that draws its frame and title once for each size and look, then copies them.
//
// The boxes, bars and lights inside a frame are not opaque, so each of their repaints repaints
// the frame behind them too, and the style draws a frame's whole antialiased outline however
// little of it shows. While the read loop runs that is most of what a screen update costs. Copying
// the part that shows from a drawing kept aside looks the same and costs almost nothing.
class GroupFrame : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the drawing depends on: when any of it changes the frame is drawn again.
    struct Look {
        QSize size;
        qreal pixelRatio = 0;
        int state = 0;
        int activeSubControls = 0;
        qint64 palette = 0;
        QString font;
        QString title;
        int direction = 0;
        const void* style = nullptr;
        bool operator==(const Look&) const = default;
    };

    QPixmap drawing_;
    Look drawn_;
};

} // namespace clinora
