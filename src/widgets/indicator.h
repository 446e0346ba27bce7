// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

namespace clinora {

inline const QColor kGreen{0x00, 0xFF, 0x00};
inline const QColor kRed{0xFF, 0x00, 0x00};

// An indicator label: a caption on a coloured background ("OK" on green, "Alarm" on red, ...).
inline void setIndicator(QLabel* label, const QString& caption, const QColor& colour)
{
    // A read loop sets every indicator on every pass: leave one alone that already shows the
    // state, since a palette change makes the toolkit restyle and repaint the label.
    if (label->text() == caption && label->autoFillBackground() && label->palette().color(QPalette::Window) == colour)
        return;
    QPalette p = label->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(p);
    label->setAutoFillBackground(true);
    label->setText(caption);
}

// An indicator label as it looks before its first reading: framed, on the button colour.
inline QLabel* makeIndicator(const QString& objectName, const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(48);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    label->setPalette(p);
    label->setAutoFillBackground(true);
    return label;
}

} // namespace clinora
