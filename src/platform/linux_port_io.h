#pragma once

#include <string>

#include "platform/port_io.h"

namespace clinora {

// Real port access on Linux. First choice: the kernel's ppdev driver (/dev/parportN whose
// base address matches), usable by members of group lp. Fallback: ioperm with direct port
// instructions, which needs root.
class LinuxPortIo final : public PortIo {
public:
    LinuxPortIo() = default;
    ~LinuxPortIo() override;
    LinuxPortIo(const LinuxPortIo&) = delete;
    LinuxPortIo& operator=(const LinuxPortIo&) = delete;

    bool enable(std::uint16_t base, std::string& reason) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t read(std::uint16_t address) override;

    // The ppdev device whose base address is `base`, or empty when the kernel lists none.
    static std::string findPpdevDevice(std::uint16_t base, const std::string& procRoot = "/proc/sys/dev/parport");

private:
    void release();
    // Only the port's three registers were granted: any other address would fault, or worse,
    // reach a device that is not a parallel port.
    bool granted(std::uint16_t address) const { return address >= base_ && address - base_ < 3; }

    enum class Mode { None, Ppdev, Ioperm };
    Mode mode_ = Mode::None;
    int fd_ = -1;
    std::uint16_t base_ = 0;
};

} // namespace clinora
