// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QWidget>

namespace clinora {

// The marks printed above a pair of bars, evenly spaced across their width, each with a tick.
class ScaleRuler : public QWidget {
    Q_OBJECT
public:
    ScaleRuler(QStringList marks, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QStringList marks_;
};

} // namespace clinora
