// SPDX-License-Identifier: GPL-3.0-or-later
#include "registers/register_access.h"

#include <algorithm>

#include "chip/spi_frame.h"
#include "chip/timing.h"

namespace clinora {

FrameRoute* RegisterAccess::route() const
{
    const auto interface = static_cast<std::size_t>(settings_.Interface);
    return interface < kRoutes ? routes_[interface] : nullptr;
}

void RegisterAccess::WriteReg(int index, std::int32_t value)
{
    const RegRow& row = table_[index];
    if (row.NumBytes != 2)
        return;
    const int addr = row.BaseAddr;
    const int hi = chip::highByte(value);
    const int lo = chip::lowByte(value);
    if (index == KeyCode)
        RegWriteFrames(addr, lo, addr + 1, hi); // the key goes in low byte first
    else
        RegWriteFrames(addr + 1, hi, addr, lo);
    delay_.Delay(chip::kPauseAfterWriteMs);
}

void RegisterAccess::RegWriteFrames(int firstAddr, int firstData, int secondAddr, int secondData)
{
    FrameRoute* const r = route();
    delay_.payOwed();
    LastTransferOk = r != nullptr &&
                     r->writeFrames(chip::writeFrame(firstAddr, firstData), chip::writeFrame(secondAddr, secondData));
}

std::uint16_t RegisterAccess::RegReadFrames(int addr)
{
    FrameRoute* const r = route();
    if (r == nullptr) {
        LastTransferOk = false;
        return 0;
    }
    delay_.payOwed();
    // A failed transfer leaves the route's previous word in place, as the adapter's buffer does.
    std::uint16_t& word = lastWord_[static_cast<std::size_t>(settings_.Interface)];
    LastTransferOk = r->readFrames(chip::readCommand(addr), word);
    return word;
}

void RegisterAccess::ReadReg(int index)
{
    const RegRow& row = table_[index];
    if (row.ReadFlag == kFalse)
        return;
    decode(index, RegReadFrames(row.BaseAddr));
    delay_.Delay(chip::kPauseAfterReadMs);
}

bool RegisterAccess::readBurst(const int* indexes, int count, std::uint16_t* words)
{
    FrameRoute* const r = route();
    if (r == nullptr)
        return false;
    std::array<std::uint16_t, kMaxBurst> commands{};
    for (int k = 0; k < count; ++k)
        commands[static_cast<std::size_t>(k)] = chip::readCommand(table_[indexes[k]].BaseAddr);
    delay_.payOwed();
    bool sent = false;
    std::uint16_t& last = lastWord_[static_cast<std::size_t>(settings_.Interface)];
    LastTransferOk = r->readBurst(commands.data(), count, words, sent);
    if (!sent)
        return false;
    if (LastTransferOk)
        last = words[count - 1];
    else // a failed transfer: every row decodes the previous word, as one by one they would
        std::fill(words, words + count, last);
    return true;
}

void RegisterAccess::EndBursts()
{
    if (FrameRoute* const r = route())
        r->endBursts();
}

void RegisterAccess::decode(int index, std::int32_t raw)
{
    const RegRow& row = table_[index];
    if (row.NDflag == kTrue)
        NDbit = raw & chip::output::kNewData;
    if (row.ECflag == kTrue)
        ECbit = raw & chip::output::kErrorAlarm;
    if (row.TwosCompl == kTrue) {
        const std::int32_t m = std::int32_t{1} << (row.ReadLen - 1);
        RegData = (raw & (m - 1)) - (raw & m);
    } else {
        RegData = raw & ((std::int32_t{1} << row.ReadLen) - 1);
    }
    RegValue = static_cast<double>(static_cast<float>(RegData)) * row.RegScale + row.RegOffset;
}

} // namespace clinora
