// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <QString>
#include <gtest/gtest.h>

namespace clinora::testing {

// The control of a window by its object name; a test failure (and null) when there is none.
template <class T = QLineEdit>
T* findControl(const QObject& root, const QString& name)
{
    T* control = root.findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name.toStdString();
    return control;
}

template <class T = QLineEdit>
T* findControl(const QObject& root, const char* name)
{
    return findControl<T>(root, QString::fromLatin1(name));
}

} // namespace clinora::testing
