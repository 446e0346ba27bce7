// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/save_file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace clinora {

QString filterEnding(const QString& filter)
{
    // The patterns stand in the last parentheses; a whole filter without them is the pattern.
    static const QRegularExpression patterns(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch m = patterns.match(filter);
    const QString first = (m.hasMatch() ? m.captured(1) : filter).simplified().section(QLatin1Char(' '), 0, 0);
    if (!first.startsWith(QLatin1String("*.")))
        return {};
    const QString ending = first.mid(1);
    return ending.contains(QLatin1Char('*')) || ending.contains(QLatin1Char('?')) ? QString() : ending;
}

QString withFilterEnding(const QString& path, const QString& filter)
{
    const QFileInfo file(path);
    if (path.isEmpty() || file.fileName().isEmpty() || !file.suffix().isEmpty())
        return path;
    return path + filterEnding(filter);
}

namespace {

// A save dialog that adds the chosen filter's ending itself before it asks about replacing a
// file, so that it asks about the file that will be written.
class SaveDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        setDefaultSuffix(filterEnding(selectedNameFilter()).mid(1));
        QFileDialog::accept();
    }
};

} // namespace

QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filters,
                       QString* chosenFilter)
{
    SaveDialog dialog(parent, caption, suggested, filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (chosenFilter)
        *chosenFilter = dialog.selectedNameFilter();
    return withFilterEnding(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter());
}

} // namespace clinora
