// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace clinora::testing {

// clinora-cli run as a child process, the way a script runs it: arguments, a working folder of
// its own, standard input from a text, and an environment without the user's CLINORA_ and
// locale settings (LC_ALL as the test gives it).
struct CliRun {
    int status = -1; // the exit status; 128 + N for a process ended by signal N
    std::string out;
    std::string err;
};

struct CliOptions {
    std::string folder; // working folder; a fresh empty one when empty (runCli only)
    std::string input; // standard input
    std::string locale = "C"; // LC_ALL
    std::vector<std::string> environment; // more "NAME=value" entries
    std::string inputFile; // standard input from this file instead of `input` ("/dev/zero")
    std::string outputFile; // standard output to this file instead of the pipe ("/dev/full")
    bool closeStandardError = false; // started with standard error closed, as "2>&-" does
    std::string program; // the program to run instead of clinora-cli (a Python, say)
};

CliRun runCli(const std::vector<std::string>& arguments, const CliOptions& options = {});

// A running clinora-cli whose standard output is read line by line.
class CliChild {
public:
    CliChild(const std::vector<std::string>& arguments, const CliOptions& options = {});
    ~CliChild();
    CliChild(const CliChild&) = delete;
    CliChild& operator=(const CliChild&) = delete;

    // The next line of standard output without its line end; false at the end of the output.
    bool readLine(std::string& line);
    void signal(int number);
    // Reads what is left of both outputs and waits for the exit.
    CliRun finish();

private:
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string pending_;
    std::string rest_;
};

// A fresh empty folder under the system's temporary folder, removed with its content at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
std::vector<std::string> splitLines(const std::string& text, const std::string& end = "\n");

} // namespace clinora::testing
