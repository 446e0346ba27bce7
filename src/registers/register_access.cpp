#include "registers/register_access.h"

namespace clinora {

namespace {

constexpr float kPauseAfterWrite = 0.1f;
constexpr float kPauseAfterRead = 0.2f;

std::uint16_t writeFrame(int addr, int data)
{
    return static_cast<std::uint16_t>(0x8000 + (addr & 0x7F) * 256 + (data & 0xFF));
}

} // namespace

void RegisterAccess::WriteReg(int index, std::int32_t value)
{
    const RegRow& row = table_[index];
    if (row.NumBytes != 2)
        return;
    const int addr = row.BaseAddr;
    const int hi = (value >> 8) & 0xFF;
    const int lo = value & 0xFF;
    if (index == KeyCode)
        RegWriteFrames(addr, lo, addr + 1, hi);   // the key goes in low byte first
    else
        RegWriteFrames(addr + 1, hi, addr, lo);
    delay_.Delay(kPauseAfterWrite);
}

void RegisterAccess::RegWriteFrames(int firstAddr, int firstData, int secondAddr, int secondData)
{
    const std::uint16_t first = writeFrame(firstAddr, firstData);
    const std::uint16_t second = writeFrame(secondAddr, secondData);
    switch (settings_.Interface) {
    case Settings::kParallelPort:
        port_.SpiShiftOut(first);
        port_.SpiShiftOut(second);
        LastTransferOk = port_.usable();
        break;
    case Settings::kUsbAdapter:
        LastTransferOk = adapter_ != nullptr && adapter_->writeFrames(first, second);
        break;
    default:
        LastTransferOk = false;
        break;
    }
}

std::uint16_t RegisterAccess::RegReadFrames(int addr)
{
    const auto command = static_cast<std::uint16_t>((addr & 0x7F) * 256);
    switch (settings_.Interface) {
    case Settings::kParallelPort:
        LastTransferOk = port_.usable();
        return port_.SpiShiftIn(addr);
    case Settings::kUsbAdapter:
        // A failed transfer leaves the previous word in place, as the adapter's buffer does.
        LastTransferOk = adapter_ != nullptr && adapter_->readFrames(command, lastAdapterWord_);
        return lastAdapterWord_;
    default:
        LastTransferOk = false;
        return 0;
    }
}

void RegisterAccess::ReadReg(int index)
{
    const RegRow& row = table_[index];
    if (row.ReadFlag == kFalse)
        return;
    const std::int32_t raw = RegReadFrames(row.BaseAddr);
    if (row.NDflag == kTrue)
        NDbit = raw & 0x8000;
    if (row.ECflag == kTrue)
        ECbit = raw & 0x4000;
    if (row.TwosCompl == kTrue) {
        const std::int32_t m = std::int32_t{1} << (row.ReadLen - 1);
        RegData = (raw & (m - 1)) - (raw & m);
    } else {
        RegData = raw & ((std::int32_t{1} << row.ReadLen) - 1);
    }
    RegValue = static_cast<double>(static_cast<float>(RegData)) * row.RegScale + row.RegOffset;
    delay_.Delay(kPauseAfterRead);
}

} // namespace clinora
