// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace clinora {

// The ending of a file-dialog filter's first pattern: ".json" for "Setup files (*.json)", empty
// for a filter without one ("All files (*)").
QString filterEnding(const QString& filter);

// A name chosen in a save dialog, with the chosen filter's ending added when the name has none:
// "gui-setup" saved as "Setup files (*.json)" becomes "gui-setup.json", so that the file is
// listed again by a dialog that shows that filter. A name with an ending of its own keeps it.
QString withFilterEnding(const QString& path, const QString& filter);

// Every save dialog of the program: asks where to save, offering `filters` ("PNG image (*.png)",
// several separated by ";;", the first chosen) and starting at `suggested`, and returns the name
// with the chosen filter's ending (withFilterEnding); empty when cancelled. The dialog asks
// before it replaces a file under the name it returns. `chosenFilter`, when given, receives the
// filter the user chose, for a window whose filters pick the kind of file.
QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filters,
                       QString* chosenFilter = nullptr);

} // namespace clinora
