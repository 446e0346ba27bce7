// SPDX-License-Identifier: GPL-3.0-or-later
// Clinora.cfg as any bytes: reading never fails; what was read, saved and read again is the
// same settings, whatever the reading started from.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>

#include <unistd.h>

#include "evaluation/config.h"

using clinora::Settings;

namespace {

const std::string& folder()
{
    static const std::string dir = [] {
        std::string templ = "/tmp/clinora-fuzz-config-XXXXXX";
        if (!mkdtemp(templ.data()))
            std::abort();
        return templ;
    }();
    return dir;
}

bool same(const Settings& a, const Settings& b)
{
    return a.Interface == b.Interface && a.PortAddress == b.PortAddress && a.Factory == b.Factory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string read = folder() + "/read.cfg";
    const std::string saved = folder() + "/Clinora.cfg";
    {
        std::ofstream out(read, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Settings first; // the defaults a run starts from
    clinora::ReadConfig(read, first);

    std::string problem;
    if (!clinora::SaveConfig(first, saved, &problem)) {
        std::fprintf(stderr, "saving failed: %s\n", problem.c_str());
        std::abort();
    }
    // Read back over settings that differ from every value: each one must come from the file.
    Settings again;
    again.Interface = static_cast<std::int16_t>(~first.Interface);
    again.PortAddress = static_cast<std::int16_t>(~first.PortAddress);
    again.Factory = static_cast<std::int16_t>(~first.Factory);
    clinora::ReadConfig(saved, again);
    if (!same(first, again)) {
        std::fprintf(stderr, "read %d %d %d, after saving %d %d %d\n", first.Interface, first.PortAddress,
                     first.Factory, again.Interface, again.PortAddress, again.Factory);
        std::abort();
    }
    // Reading is a function of the file: the same file over other settings changes the same fields.
    Settings other;
    other.Interface = 7;
    other.PortAddress = -7;
    other.Factory = 77;
    Settings first2 = other;
    clinora::ReadConfig(read, first2);
    for (auto [got, base, start] : {std::tuple{first2.Interface, first.Interface, Settings{}.Interface},
                                    std::tuple{first2.PortAddress, first.PortAddress, Settings{}.PortAddress},
                                    std::tuple{first2.Factory, first.Factory, Settings{}.Factory}}) {
        // A field the file set has the same value either way; one it did not set kept its start.
        if (got != base && base != start)
            std::abort();
    }
    return 0;
}
