// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QString>

#include "evaluation/datalog_format.h"

class QLocale;

namespace clinora {

// Field separator and file extension of the datalog, chosen by the locale's decimal separator:
// a tab and ".txt" where the decimal separator is a comma, else "," and ".csv".
struct DatalogFormat {
    char decimalSeparator = '.';
    QChar separator = QLatin1Char(',');
    QString extension = QStringLiteral(".csv");

    static DatalogFormat forLocale(const QLocale& locale);
    // The same choice for the datalog text that both programs share.
    DatalogLayout layout() const { return DatalogLayout::forDecimalSeparator(decimalSeparator); }
};

// The header lines, each ended by CR LF. The texts of the header are in the system's 8-bit code
// page.
QByteArray datalogHeaderText(const DatalogHeader& header, const DatalogFormat& format);
// One record line, ended by CR LF.
QByteArray datalogRecordText(const DatalogRecord& record, const DatalogFormat& format);

// Where datalogs go. A relative base name is taken inside `program` (the program's folder) when
// that folder can be written, else inside `fallback` (the user's documents folder), which is
// created when missing. An absolute base name keeps its own folder. The installed program has no
// `program` folder for datalogs (empty): they go to `fallback`.
struct DatalogFolders {
    QString program;
    QString fallback;

    static DatalogFolders standard();
};

// The full file name: folder, base name, "_", index (both verbatim), extension.
// `usedFallback` tells whether the program's folder was passed over.
QString datalogFileName(const DatalogFolders& folders, const QString& base, const QString& index,
                        const QString& extension, bool* usedFallback = nullptr);

// The numeric value of a file index text (0 when it is not a number) plus one, as text.
QString nextFileIndex(const QString& index, char decimalSeparator);

// The open datalog: lines are written through at once, so what a pass wrote is on disk even if
// the program ends abnormally, and a failed write (a full disk, a vanished drive) is noticed.
class DatalogFile {
public:
    // Creates the file; never replaces an existing one. False when it exists or cannot be created.
    bool create(const QString& path);
    // Writes `text` through to the operating system. On failure (a full disk, a size limit, the
    // folder gone) whatever part of it reached the file is cut off again, so the file ends with
    // the last whole record, and errorText() says why.
    bool write(const QByteArray& text);
    void close();
    // Closes and deletes the file: one that holds not even its header is no datalog.
    bool remove();
    bool isOpen() const { return file_.isOpen(); }
    QString errorText() const { return error_; }

private:
    QFile file_;
    QString error_;
};

} // namespace clinora
