// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/setup_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session/failure.h"

namespace clinora::session {

void writeSetupFile(const std::string& path, const std::string& text, bool force)
{
    // As for a datalog: an existing file is replaced only when asked.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL), 0666);
    if (fd < 0 && errno == EEXIST)
        throw Failure{kExitFile, path + " exists; give --force to replace it"};
    if (fd < 0)
        throw Failure{kExitFile, "Cannot write " + path + ": " + std::strerror(errno)};
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const int writeError = errno;
    if (::close(fd) != 0 && done == text.size())
        throw Failure{kExitFile, "Cannot write " + path + ": " + std::strerror(errno)};
    if (done != text.size())
        throw Failure{kExitFile, "Cannot write " + path + ": " + std::strerror(writeError ? writeError : EIO)};
}

SetupPlan readSetupPlan(const std::string& path, const RegTable& table)
{
    const SetupFileText file = path == "-" ? readSetupFile(STDIN_FILENO) : readSetupFile(path);
    const std::string name = path == "-" ? std::string("standard input") : path;
    if (file.failure == SetupFileText::Failure::CannotRead)
        throw Failure{kExitFile, file.message(name)};
    if (file.failure == SetupFileText::Failure::TooLarge)
        throw Failure{kExitSetupInvalid, file.message(name) + "\nNothing was written."};
    return planSetup(file.text, table);
}

} // namespace clinora::session
