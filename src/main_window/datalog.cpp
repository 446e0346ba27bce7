#include "main_window/datalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QStringList>

#include "evaluation/config.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"

namespace clinora {

namespace {

const QLatin1String kLineEnd("\r\n");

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
    DatalogFormat f;
    f.decimalSeparator = decimalSeparatorOf(locale);
    if (f.decimalSeparator == ',') {
        f.separator = QLatin1Char('\t');
        f.extension = QStringLiteral(".txt");
    }
    return f;
}

QByteArray datalogHeaderText(const DatalogHeader& h, const DatalogFormat& format)
{
    const QChar s = format.separator;
    QStringList lines;
    lines << QStringLiteral("CLINORA Datalog File");
    lines << QStringLiteral("Date") + s + h.date;
    lines << QStringLiteral("LoopDelay") + s + general(h.loopDelayMs, format.decimalSeparator) + QStringLiteral(" mS");
    lines << QStringLiteral("Smpl Prd") + s + h.smplPrd + QStringLiteral(" mS");
    lines << QStringLiteral("Avg Cnt") + s + h.avgCnt;
    if (h.selfTest)
        lines << QStringLiteral("Self Test On");
    lines << QStringList{"Index", "Supply", "X Accel", "Y Accel", "ADC In", "Temp", "X Incl", "Y Incl", "New  ",
                         "Error", "Status"}
                 .join(s);
    lines << QStringList{"", "V", "G", "G", "V", "dgrC", "dgr", "dgr"}.join(s);
    return (lines.join(kLineEnd) + kLineEnd).toLocal8Bit();
}

QByteArray datalogRecordText(const DatalogRecord& r, const DatalogFormat& format)
{
    const QChar s = format.separator;
    QString line = QString::number(r.index) + s;
    for (double v : r.values)
        line += general(v, format.decimalSeparator) + s;
    line += r.newData + s + r.error + s + QString::number(r.status) + kLineEnd;
    return line.toLocal8Bit();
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
    const qint64 before = file_.size();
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

void DatalogFile::close()
{
    if (file_.isOpen())
        file_.close();
}

} // namespace clinora
