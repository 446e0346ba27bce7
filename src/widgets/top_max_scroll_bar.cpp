// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/top_max_scroll_bar.h"

#include <QWheelEvent>

namespace clinora {

TopMaxScrollBar::TopMaxScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent)
{
    setInvertedAppearance(true);
    // A step or page action has already moved the slider position the toolkit's way (down for the
    // top arrow); mirror it about the value before it takes effect.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        switch (action) {
        case SliderSingleStepAdd:
        case SliderSingleStepSub:
        case SliderPageStepAdd:
        case SliderPageStepSub:
            setSliderPosition(2 * value() - sliderPosition());
            break;
        default:
            break;
        }
    });
}

void TopMaxScrollBar::wheelEvent(QWheelEvent* event)
{
    QWheelEvent flipped(event->position(), event->globalPosition(), -event->pixelDelta(), -event->angleDelta(),
                        event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
    QScrollBar::wheelEvent(&flipped);
    event->setAccepted(flipped.isAccepted());
}

} // namespace clinora
