// SPDX-License-Identifier: GPL-3.0-or-later
#include "registers/reg_table.h"

#include "chip/register_map.h"

namespace clinora {

static_assert(chip::kRegisterCount == kDefinedRegRows, "one table row for each register of the chip's map");

void RegTable::BuildRegTable()
{
    rows_ = {};
    for (const chip::Register& r : chip::kRegisters) {
        const auto flag = [](bool set) { return set ? kTrue : kFalse; };
        rows_[chip::indexOf(r)] = RegRow{std::string(r.name),
                                         r.address,
                                         2,
                                         static_cast<std::int16_t>(r.bits),
                                         flag(r.isSigned),
                                         static_cast<float>(r.scale),
                                         static_cast<float>(r.offset),
                                         flag(r.readable()),
                                         flag(r.writable()),
                                         flag(r.flags),
                                         flag(r.flags)};
    }
}

} // namespace clinora
