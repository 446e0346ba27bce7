// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <string>

class QGroupBox;
class QLocale;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace clinora {

// The decimal separator of the locale the program shows numbers in (QLocale's default). A locale
// whose separator is not a single ASCII character gets '.', so that numbers stay readable in
// every file and box.
char decimalSeparator();
char decimalSeparatorOf(const QLocale& locale);

// The shared number rules applied to a box's text with the locale's separator: whether it is a
// number, and the number at its start (0 when there is none).
bool isNumberText(const QString& text);
double numberIn(const QString& text);

// Register contents on screen: upper-case hexadecimal without leading zeros ("8A05").
QString upperHex(std::uint32_t value);
// The same followed by "h" ("8A05h").
QString hexText(std::int32_t value);

// Text typed as hexadecimal, one byte per character typed: a character beyond ASCII is no hex
// digit and stays one character, so the parsers' length limit counts what the user typed.
std::string hexInput(const QString& text);

// Controls named for tests and for the look-up of other windows: the object name is the control's
// name in the program's descriptions of its windows.
QLabel* makeLabel(const char* name, const char* caption, QWidget* parent);
// Buttons never act as a dialog's default button: Enter in a text box must not press one.
QPushButton* makeButton(const char* name, const char* caption, QWidget* parent, const char* tooltip = nullptr);
QGroupBox* makeFrame(const char* name, const char* caption, QWidget* parent, const char* tooltip = nullptr);
QLineEdit* makeBox(const char* name, const char* text, QWidget* parent, bool readOnly);

} // namespace clinora
