#pragma once

#include <array>
#include <cstdint>

#include "registers/reg_table.h"
#include "transport/delay.h"
#include "transport/frame_route.h"
#include "transport/settings.h"

namespace clinora {

// ReadReg and WriteReg: every window's only way to the chip. Frames go through the route that
// Settings::Interface picks: the parallel port or the USB adapter.
class RegisterAccess {
public:
    RegisterAccess(const RegTable& table, const Settings& settings, FrameRoute& parallelPort, DelayTimer& delay)
        : table_(table), settings_(settings), delay_(delay)
    {
        routes_[Settings::kParallelPort] = &parallelPort;
    }

    // Reads one register and decodes it into RegData, RegValue, NDbit and ECbit.
    // Does nothing for a row that is not readable.
    void ReadReg(int index);
    // Writes the low 16 bits of `value` into the register of row `index`.
    void WriteReg(int index, std::int32_t value);

    void RegWriteFrames(int firstAddr, int firstData, int secondAddr, int secondData);
    std::uint16_t RegReadFrames(int addr);

    // The USB adapter's frame transport; null until the adapter is set up.
    void setAdapterRoute(FrameRoute* route) { routes_[Settings::kUsbAdapter] = route; }

    // Whether the latest register access reached the chip. False when no interface is chosen or
    // the adapter's transfer failed; the results then hold a word that was not freshly read.
    bool LastTransferOk = false;

    std::int32_t RegData = 0;
    double RegValue = 0.0;
    std::int32_t NDbit = 0;
    std::int32_t ECbit = 0;

private:
    static constexpr std::size_t kRoutes = 3;   // by Interface; none for kNoInterface

    // The route of the chosen interface; null when none is chosen or set up.
    FrameRoute* route() const;

    const RegTable& table_;
    const Settings& settings_;
    DelayTimer& delay_;
    std::array<FrameRoute*, kRoutes> routes_{};
    std::array<std::uint16_t, kRoutes> lastWord_{};   // each route's latest read word
};

} // namespace clinora
