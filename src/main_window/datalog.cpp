// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/datalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include "evaluation/config.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"

namespace clinora {

namespace {

QString general(double value, char decimalSeparator)
{
    return QString::fromStdString(formatGeneral(value, decimalSeparator));
}

bool writableFolder(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isDir() && info.isWritable();
}

} // namespace

DatalogFormat DatalogFormat::forLocale(const QLocale& locale)
{
    const DatalogLayout layout = DatalogLayout::forDecimalSeparator(decimalSeparatorOf(locale));
    DatalogFormat f;
    f.decimalSeparator = layout.decimalSeparator;
    f.separator = QLatin1Char(layout.separator);
    f.extension = QString::fromLatin1(layout.extension);
    return f;
}

QByteArray datalogHeaderText(const DatalogHeader& header, const DatalogFormat& format)
{
    return QByteArray::fromStdString(datalogHeaderLines(header, format.layout()));
}

QByteArray datalogRecordText(const DatalogRecord& record, const DatalogFormat& format)
{
    return QByteArray::fromStdString(datalogRecordLine(record, format.layout()));
}

DatalogFolders DatalogFolders::standard()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    // The installed program's folder is the system's bin folder: its datalogs never go there.
    return {runsInstalled() ? QString() : QCoreApplication::applicationDirPath(), documents};
}

QString datalogFileName(const DatalogFolders& folders, const QString& base, const QString& index,
                        const QString& extension, bool* usedFallback)
{
    const QString name = base + QLatin1Char('_') + index + extension;
    if (usedFallback)
        *usedFallback = false;
    if (QDir::isAbsolutePath(base))
        return QDir::cleanPath(name);
    if (writableFolder(folders.program))
        return QDir(folders.program).filePath(name);
    if (usedFallback)
        *usedFallback = true;
    QDir().mkpath(folders.fallback);
    return QDir(folders.fallback).filePath(name);
}

QString nextFileIndex(const QString& index, char decimalSeparator)
{
    const std::string text = index.toStdString();
    const double value = isNumber(text, decimalSeparator) ? leadingNumber(text, decimalSeparator) : 0.0;
    return general(value + 1.0, decimalSeparator);
}

bool DatalogFile::create(const QString& path)
{
    close();
    file_.setFileName(path);
    return file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
}

bool DatalogFile::write(const QByteArray& text)
{
    if (!file_.isOpen())
        return false;
    // The file is new and written in order, so where it is written is its size (asking the
    // system for the size would cost a call per record).
    const qint64 before = file_.pos();
    // A write can move part of the text and only fail on the rest: that failure gives the reason.
    qint64 done = 0;
    while (done < text.size()) {
        const qint64 n = file_.write(text.constData() + done, text.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done == text.size())
        return true;
    error_ = file_.errorString();   // before the repair can replace it
    file_.resize(before);
    return false;
}

bool DatalogFile::remove()
{
    close();
    return file_.remove();
}

void DatalogFile::close()
{
    if (file_.isOpen())
        file_.close();
}

} // namespace clinora
