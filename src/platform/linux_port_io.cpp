#include "platform/linux_port_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/parport.h>
#include <linux/ppdev.h>

namespace clinora {

namespace {

std::string hex(std::uint16_t v)
{
    std::ostringstream s;
    s << std::hex << std::uppercase << v << 'h';
    return s.str();
}

} // namespace

LinuxPortIo::LinuxPortIo(Options options)
    : directAllowed_(options.directAccessAllowed),
      ownDirect_(options.direct ? nullptr : std::make_unique<ProcessorPortAccess>()),
      direct_(options.direct ? options.direct : ownDirect_.get()),
      notices_(options.notices ? options.notices : &std::cerr),
      trace_(options.trace)
{
}

LinuxPortIo::~LinuxPortIo() { release(); }

void LinuxPortIo::release()
{
    if (fd_ >= 0) {
        ioctl(fd_, PPRELEASE);
        ::close(fd_);
        fd_ = -1;
    }
    if (mode_ == Mode::Direct)
        direct_->permit(base_, 3, false);
    mode_ = Mode::None;
}

std::string LinuxPortIo::findPpdevDevice(std::uint16_t base, const std::string& procRoot)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(procRoot, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("parport", 0) != 0)
            continue;
        std::ifstream in(entry.path() / "base-addr");
        long first = -1;
        if (in >> first && first == base)
            return "/dev/" + name;
    }
    return {};
}

bool LinuxPortIo::enable(std::uint16_t base, std::string& reason)
{
    release();
    base_ = base;
    const std::string port = "port " + hex(base) + ": ";

    std::string ppdevProblem;
    const std::string device = findPpdevDevice(base);
    if (!device.empty()) {
        trace_.line(port + "the kernel's port here is " + device);
        fd_ = ::open(device.c_str(), O_RDWR);
        if (fd_ >= 0 && ioctl(fd_, PPCLAIM) == 0) {
            mode_ = Mode::Ppdev;
            trace_.line(port + device + " opened and claimed");
            return true;
        }
        ppdevProblem = device + ": " + std::strerror(errno);
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    } else {
        ppdevProblem = "no parallel port at " + hex(base) + " is known to the kernel (modules parport_pc, ppdev)";
    }
    trace_.line(port + ppdevProblem);

    if (!directAllowed_) {
        trace_.line(port + "direct port access not allowed");
        reason = ppdevProblem + ". Add your user to group lp." + kDirectAccessHint;
        return false;
    }
    if (direct_->permit(base, 3, true)) {
        mode_ = Mode::Direct;
        trace_.line(port + "direct port access granted");
        if (announcedBase_ != base) {
            announcedBase_ = base;
            *notices_ << "clinora: direct port access (ioperm) to the parallel port at " << hex(base)
                      << ", as allowed by --direct-io or CLINORA_DIRECT_IO\n";
        }
        return true;
    }
    reason = ppdevProblem + "; direct access to " + hex(base) + ": " + std::strerror(errno) +
             ". Add your user to group lp, or run the program as root.";
    trace_.line(port + "direct port access refused");
    return false;
}

void LinuxPortIo::write(std::uint16_t address, std::uint8_t value)
{
    switch (mode_) {
    case Mode::Ppdev:
        // Through ppdev only the data register can be written; the status register is an input.
        if (address == base_)
            ioctl(fd_, PPWDATA, &value);
        break;
    case Mode::Direct:
        if (granted(address))
            direct_->out(address, value);
        break;
    case Mode::None:
        break;
    }
}

std::uint8_t LinuxPortIo::read(std::uint16_t address)
{
    unsigned char value = 0xFF;
    switch (mode_) {
    case Mode::Ppdev:
        if (address == base_ + 1)
            ioctl(fd_, PPRSTATUS, &value);
        else if (address == base_)
            ioctl(fd_, PPRDATA, &value);
        break;
    case Mode::Direct:
        if (granted(address))
            value = direct_->in(address);
        break;
    case Mode::None:
        break;
    }
    return value;
}

} // namespace clinora
