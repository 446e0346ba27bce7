// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/direct_port_access.h"

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define CLINORA_HAVE_PORT_INSTRUCTIONS 1
#endif

#include "platform/trace.h"

namespace clinora {

bool ProcessorPortAccess::permit(std::uint16_t base, int count, bool on)
{
#ifdef CLINORA_HAVE_PORT_INSTRUCTIONS
    return ioperm(base, static_cast<unsigned long>(count), on ? 1 : 0) == 0;
#else
    (void)base;
    (void)count;
    (void)on;
    errno = ENOSYS;
    return false;
#endif
}

void ProcessorPortAccess::out(std::uint16_t address, std::uint8_t value)
{
#ifdef CLINORA_HAVE_PORT_INSTRUCTIONS
    outb(value, address);
#else
    (void)address;
    (void)value;
#endif
}

std::uint8_t ProcessorPortAccess::in(std::uint16_t address)
{
#ifdef CLINORA_HAVE_PORT_INSTRUCTIONS
    return inb(address);
#else
    (void)address;
    return 0xFF;
#endif
}

bool directAccessRequested(const std::vector<std::string>& arguments, const char* variable)
{
    return switchRequested(arguments, kDirectIoOption, variable);
}

} // namespace clinora
