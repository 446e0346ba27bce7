// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/panel_cache_style.h"

#include <QApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionFrame>

namespace clinora {

namespace {

class PanelCacheStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (element != PE_PanelLineEdit || frame == nullptr || option->rect.isEmpty()) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const qreal ratio = painter->device()->devicePixelRatioF();
        // Everything the panel's drawing depends on.
        const QString key = QStringLiteral("clinora-panel-%1x%2-%3-%4-%5-%6-%7-%8")
                                .arg(option->rect.width())
                                .arg(option->rect.height())
                                .arg(ratio)
                                .arg(static_cast<int>(option->state))
                                .arg(option->palette.cacheKey())
                                .arg(static_cast<int>(option->direction))
                                .arg(frame->lineWidth)
                                .arg(static_cast<int>(frame->features));
        QPixmap panel;
        if (!QPixmapCache::find(key, &panel)) {
            panel = QPixmap(option->rect.size() * ratio);
            panel.setDevicePixelRatio(ratio);
            panel.fill(Qt::transparent);
            QStyleOptionFrame atOrigin = *frame;
            atOrigin.rect.moveTopLeft(QPoint(0, 0));
            QPainter drawing(&panel);
            QProxyStyle::drawPrimitive(element, &atOrigin, &drawing, widget);
            drawing.end();
            QPixmapCache::insert(key, panel);
        }
        painter->drawPixmap(option->rect.topLeft(), panel);
    }
};

} // namespace

QStyle* panelCacheStyle()
{
    static QPointer<PanelCacheStyle> style;
    if (!style) {
        style = new PanelCacheStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    return style;
}

} // namespace clinora
