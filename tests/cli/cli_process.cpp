// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace clinora::testing {

namespace {

std::vector<std::string> childEnvironment(const CliOptions& options)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("CLINORA_", 0) == 0 || entry.rfind("LC_", 0) == 0 || entry.rfind("LANG", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("LC_ALL=" + options.locale);
    env.insert(env.end(), options.environment.begin(), options.environment.end());
    return env;
}

// Starts the program with pipes on its standard streams; the input is written at once.
int spawn(const std::vector<std::string>& arguments, const CliOptions& options, int& out, int& err)
{
    int in[2], o[2], e[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(o, O_CLOEXEC) || pipe2(e, O_CLOEXEC))
        throw std::runtime_error("pipe");
    std::vector<std::string> args{options.program.empty() ? std::string(CLINORA_CLI) : options.program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = childEnvironment(options);
    std::vector<char*> envp;
    for (std::string& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(o[1], STDOUT_FILENO);
        dup2(e[1], STDERR_FILENO);
        if (!options.inputFile.empty()) {
            const int file = open(options.inputFile.c_str(), O_RDONLY);
            if (file < 0 || dup2(file, STDIN_FILENO) < 0)
                _exit(127);
            close(file);
        }
        if (!options.outputFile.empty()) {
            const int file = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (file < 0 || dup2(file, STDOUT_FILENO) < 0)
                _exit(127);
            close(file);
        }
        if (options.closeStandardError)
            close(STDERR_FILENO);
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0)
            _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(o[1]);
    close(e[1]);
    std::size_t done = 0;
    while (done < options.input.size()) {
        const ssize_t n = write(in[1], options.input.data() + done, options.input.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(in[1]);
    out = o[0];
    err = e[0];
    return pid;
}

// Reads both pipes to their ends.
void drain(int out, int err, std::string& outText, std::string& errText)
{
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* texts[2] = {&outText, &errText};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

int exitStatus(int pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

} // namespace

CliRun runCli(const std::vector<std::string>& arguments, const CliOptions& options)
{
    CliRun run;
    int out = -1;
    int err = -1;
    // A folder of its own, so that no Clinora.cfg or datalog of another run is seen.
    const TempFolder own;
    CliOptions o = options;
    if (o.folder.empty())
        o.folder = own.path();
    const int pid = spawn(arguments, o, out, err);
    drain(out, err, run.out, run.err);
    run.status = exitStatus(pid);
    return run;
}

CliChild::CliChild(const std::vector<std::string>& arguments, const CliOptions& options)
{
    pid_ = spawn(arguments, options, out_, err_);
}

CliChild::~CliChild()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        finish();
    }
}

bool CliChild::readLine(std::string& line)
{
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pending_.erase(0, end + 1);
            return true;
        }
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void CliChild::signal(int number)
{
    kill(pid_, number);
}

CliRun CliChild::finish()
{
    CliRun run;
    std::string more;
    drain(out_, err_, more, run.err);
    run.out = pending_ + more;
    pending_.clear();
    run.status = exitStatus(pid_);
    pid_ = -1;
    return run;
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "clinora-cli-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> splitLines(const std::string& text, const std::string& end)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + end.size();
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

} // namespace clinora::testing
