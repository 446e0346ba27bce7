#include "registers/register_access.h"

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
        RegWriteFrames(addr, lo, addr + 1, hi);   // the key goes in low byte first
    else
        RegWriteFrames(addr + 1, hi, addr, lo);
    delay_.Delay(chip::kPauseAfterWriteMs);
}

void RegisterAccess::RegWriteFrames(int firstAddr, int firstData, int secondAddr, int secondData)
{
    FrameRoute* const r = route();
    LastTransferOk = r != nullptr && r->writeFrames(chip::writeFrame(firstAddr, firstData),
                                                    chip::writeFrame(secondAddr, secondData));
}

std::uint16_t RegisterAccess::RegReadFrames(int addr)
{
    FrameRoute* const r = route();
    if (r == nullptr) {
        LastTransferOk = false;
        return 0;
    }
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
    const std::int32_t raw = RegReadFrames(row.BaseAddr);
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
    delay_.Delay(chip::kPauseAfterReadMs);
}

} // namespace clinora
