// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/standard_descriptors.h"

using namespace clinora;

// In a child process: with descriptors closed at start, a file opened afterwards never gets 0, 1 or 2.
TEST(StandardDescriptorsTest, AClosedStandardDescriptorIsNeverAFilesDescriptor)
{
    for (const int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(closed);
            if (closed == STDIN_FILENO)
                ::close(STDERR_FILENO); // two at once as well
            openStandardDescriptors();
            const int file = ::open("/dev/null", O_RDONLY);
            const bool allOpen = ::fcntl(0, F_GETFD) != -1 && ::fcntl(1, F_GETFD) != -1 && ::fcntl(2, F_GETFD) != -1;
            _exit(file > STDERR_FILENO && allOpen ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "descriptor " << closed;
    }
}
