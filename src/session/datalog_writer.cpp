// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/datalog_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "numbers/conversions.h"
#include "platform/wall_clock.h"

namespace clinora::session {

bool DatalogFile::create(const std::string& path, bool replace)
{
    close();
    path_ = path;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    fd_ = ::open(path.c_str(), flags, 0666);
    errno_ = fd_ < 0 ? errno : 0;
    error_ = fd_ < 0 ? std::strerror(errno_) : "";
    owned_ = created_ = fd_ >= 0;
    return fd_ >= 0;
}

void DatalogFile::attach(int fd, std::string name)
{
    close();
    fd_ = fd;
    owned_ = created_ = false;
    path_ = std::move(name);
}

bool DatalogFile::write(const std::string& text)
{
    if (fd_ < 0)
        return false;
    const off_t before = ::lseek(fd_, 0, SEEK_CUR);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            errno_ = n < 0 ? errno : EIO;
            error_ = n < 0 ? std::strerror(errno_) : "nothing was written";
            // A part of the record would be a broken last line: cut it off again.
            if (before < 0 || ::ftruncate(fd_, before) != 0)
                error_ += "; the part of the record written could not be cut off";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void DatalogFile::close()
{
    if (fd_ < 0)
        return;
    if (owned_) {
        (void)::fsync(fd_);
        ::close(fd_);
    }
    fd_ = -1;
    owned_ = false;
}

bool DatalogFile::remove()
{
    close();
    // Only a file this object created: standard output is no file of its own.
    return std::exchange(created_, false) && ::unlink(path_.c_str()) == 0;
}

std::string nextFileIndex(const std::string& index, char decimalSeparator)
{
    const double value = isNumber(index, decimalSeparator) ? leadingNumber(index, decimalSeparator) : 0.0;
    return formatGeneral(value + 1.0, decimalSeparator);
}

NewDatalog createDatalog(DatalogFile& file, const std::function<std::string(const std::string& index)>& pathFor,
                         std::string index, char decimalSeparator)
{
    return createDatalogs(
        {&file}, [&](const std::string& i, std::size_t) { return pathFor(i); }, std::move(index), decimalSeparator);
}

NewDatalog createDatalogs(const std::vector<DatalogFile*>& files,
                          const std::function<std::string(const std::string& index, std::size_t k)>& pathFor,
                          std::string index, char decimalSeparator)
{
    for (int step = 1;; ++step) {
        std::size_t made = 0;
        while (made < files.size() && files[made]->create(pathFor(index, made)))
            ++made;
        if (made == files.size())
            return {index};
        const bool taken = files[made]->errorNumber() == EEXIST;
        for (std::size_t k = 0; k < made; ++k)
            files[k]->remove();
        if (!taken || step >= kMaxIndexSteps)
            return {index};
        // An earlier datalog is never replaced: the index moves on to the next free name.
        index = nextFileIndex(index, decimalSeparator);
    }
}

DatalogWriter::DatalogWriter(DatalogSink& sink, const DatalogHeader& header, const DatalogLayout& layout)
    : sink_(sink), header_(header), layout_(layout)
{}

bool DatalogWriter::writeHeader()
{
    if (sink_.write(datalogHeaderLines(header_, layout_)))
        return true;
    headerFailed_ = writeFailed_ = true;
    return false;
}

bool DatalogWriter::passRecorded(const LoopPass& pass)
{
    if (writeFailed_)
        return false;
    DatalogRecord record = datalogRecordFromPass(pass.index, pass.pass);
    if (header_.timestamps) {
        if (!firstPass_)
            firstPass_ = pass.monotonicSeconds;
        record.stamp =
            DatalogStamp{pass.monotonicSeconds - *firstPass_, isoLocalTime(pass.wallClockMs, pass.utcOffsetSeconds)};
    }
    if (!sink_.write(datalogRecordLine(record, layout_))) {
        writeFailed_ = true;
        return false;
    }
    records_ = pass.index;
    return true;
}

} // namespace clinora::session
