// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include "numbers/conversions.h"
#include "widgets/group_frame.h"

namespace clinora {

char decimalSeparatorOf(const QLocale& locale)
{
    const QString point = locale.decimalPoint();
    return point.size() == 1 && point.at(0).unicode() < 0x80 ? point.at(0).toLatin1() : '.';
}

char decimalSeparator()
{
    return decimalSeparatorOf(QLocale());
}

bool isNumberText(const QString& text)
{
    return isNumber(text.toStdString(), decimalSeparator());
}

double numberIn(const QString& text)
{
    return leadingNumber(text.toStdString(), decimalSeparator());
}

std::string hexInput(const QString& text)
{
    std::string out;
    for (const char32_t c : text.toUcs4())
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

QString upperHex(std::uint32_t value)
{
    return QString::number(value, 16).toUpper();
}

QString hexText(std::int32_t value)
{
    return QString::number(value, 16).toUpper() + QLatin1Char('h');
}

QLabel* makeLabel(const char* name, const char* caption, QWidget* parent)
{
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* makeButton(const char* name, const char* caption, QWidget* parent, const char* tooltip)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    if (tooltip)
        button->setToolTip(QString::fromLatin1(tooltip));
    return button;
}

QGroupBox* makeFrame(const char* name, const char* caption, QWidget* parent, const char* tooltip)
{
    auto* frame = new GroupFrame(QString::fromLatin1(caption), parent);
    frame->setObjectName(QString::fromLatin1(name));
    if (tooltip)
        frame->setToolTip(QString::fromLatin1(tooltip));
    return frame;
}

QLineEdit* makeBox(const char* name, const char* text, QWidget* parent, bool readOnly)
{
    auto* box = new QLineEdit(QString::fromLatin1(text), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(readOnly);
    return box;
}

} // namespace clinora
