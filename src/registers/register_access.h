// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "chip/timing.h"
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
    // Reads the rows `indexes` (readable rows) as ReadReg does, in one transfer where the route
    // can, else one by one; `decoded` is called after each row's read with RegData, RegValue,
    // NDbit and ECbit set for that row and LastTransferOk telling whether it reached the chip.
    // The read pause after one transfer is owed rather than spun: the next access waits out what
    // is left of it, so the read loop's own pause, which follows a pass, covers it.
    template <class Decoded>
    void ReadRegs(const int* indexes, int count, Decoded&& decoded);
    // Reads in one transfer are over for now (the end of a "Read" or of the read loop).
    void EndBursts();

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
    // Decodes a word read from row `index` into RegData, RegValue, NDbit and ECbit.
    void decode(int index, std::int32_t raw);
    // Reads up to kMaxBurst rows in one transfer; false when the route cannot (nothing sent).
    static constexpr int kMaxBurst = 15;
    bool readBurst(const int* indexes, int count, std::uint16_t* words);

    static constexpr std::size_t kRoutes = 3; // by Interface; none for kNoInterface

    // The route of the chosen interface; null when none is chosen or set up.
    FrameRoute* route() const;

    const RegTable& table_;
    const Settings& settings_;
    DelayTimer& delay_;
    std::array<FrameRoute*, kRoutes> routes_{};
    std::array<std::uint16_t, kRoutes> lastWord_{}; // each route's latest read word
};

template <class Decoded>
void RegisterAccess::ReadRegs(const int* indexes, int count, Decoded&& decoded)
{
    std::array<std::uint16_t, kMaxBurst> words{};
    if (count <= kMaxBurst && readBurst(indexes, count, words.data())) {
        for (int k = 0; k < count; ++k) {
            decode(indexes[k], words[static_cast<std::size_t>(k)]);
            decoded();
        }
        delay_.owe(chip::kPauseAfterReadMs);
        return;
    }
    for (int k = 0; k < count; ++k) {
        ReadReg(indexes[k]);
        decoded();
    }
}

} // namespace clinora
