// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_clinora.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "chip/alarm_sources.h"
#include "chip/register_map.h"
#include "chip/spi_frame.h"
#include "chip/timing.h"

namespace clinora::sim {

namespace {

// The address of an axis's register, from the X axis's (the Y register follows it).
constexpr std::uint8_t axisRegister(int xAddress, int axis)
{
    return static_cast<std::uint8_t>(xAddress + 2 * axis);
}

// How the chip treats each 16-bit register (by word index = byte address / 2).
enum class Kind : std::uint8_t { Unused, ReadOnly, ReadWrite, Output, Status, Command };

struct RegInfo {
    Kind kind;
    std::uint16_t mask; // implemented bits of a writable register
};

// The implemented bits of a register `bits` wide.
constexpr std::uint16_t widthMask(int bits)
{
    return static_cast<std::uint16_t>((1u << bits) - 1);
}

// Each register of the chip's map keeps its implemented bits; the outputs and Status are computed
// when read, the Command register runs commands.
constexpr std::array<RegInfo, 64> makeRegMap()
{
    std::array<RegInfo, 64> m{};
    for (auto& r : m)
        r = {Kind::Unused, 0};
    for (const chip::Register& r : chip::kRegisters) {
        const Kind kind = r.access == chip::Access::Command    ? Kind::Command
                          : r.flags                            ? Kind::Output
                          : r.address == addr::Status          ? Kind::Status
                          : r.access == chip::Access::ReadOnly ? Kind::ReadOnly
                                                               : Kind::ReadWrite;
        m[r.address >> 1] = {kind, r.mask()};
    }
    return m;
}

constexpr std::array<RegInfo, 64> kRegMap = makeRegMap();

// The bits of the register at an address, from the chip's map.
int bitsOf(int address)
{
    return chip::registerAt(address).bits;
}

// The address of output `output` (0 = Supply .. 6 = Yincl_Out).
constexpr int outputAddress(int output)
{
    return addr::Supply + 2 * output;
}

// Slow wander of the board when nobody holds it: degrees = base + amplitude * sin(2 pi t / period + phase).
struct Wander {
    double base, amplitude, periodSeconds;
};
constexpr std::array<Wander, 2> kWander{{{1.0, 3.0, 40.0}, {-0.5, 2.0, 27.0}}};

constexpr double kPi = std::numbers::pi;

std::uint64_t splitmix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double unitInterval(std::uint64_t h) // (0, 1]
{
    return (static_cast<double>(h >> 11) + 1.0) * (1.0 / 9007199254740992.0);
}

// A standard normal draw that depends only on `key` (Box-Muller over two hashes of it).
double standardNormal(std::uint64_t key)
{
    const std::uint64_t h1 = splitmix(key);
    const std::uint64_t h2 = splitmix(h1);
    return std::sqrt(-2.0 * std::log(unitInterval(h1))) * std::cos(2 * kPi * unitInterval(h2));
}

int signExtend(std::uint16_t value, int bits)
{
    const int m = 1 << (bits - 1);
    const int v = value & ((1 << bits) - 1);
    return (v & (m - 1)) - (v & m);
}

long roundToInt(double v)
{
    return std::lround(v);
}

std::uint16_t unsignedCode(double value, int bits)
{
    const long maxCode = (1L << bits) - 1;
    return static_cast<std::uint16_t>(std::clamp(roundToInt(value), 0L, maxCode));
}

std::uint16_t twosComplementCode(long counts, int bits)
{
    const long lo = -(1L << (bits - 1));
    const long hi = (1L << (bits - 1)) - 1;
    return static_cast<std::uint16_t>(std::clamp(counts, lo, hi) & ((1L << bits) - 1));
}

} // namespace

SimClinora::SimClinora(const Clock& clock, std::uint32_t seed, TimingRules rules)
    : clock_(clock), seed_(splitmix(seed)), t0_(clock.seconds()), timingRulesEnforced_(rules == TimingRules::Enforced)
{
    phase_[0] = 2 * kPi * unitInterval(splitmix(seed_ ^ 0x51));
    phase_[1] = 2 * kPi * unitInterval(splitmix(seed_ ^ 0x52));

    mem_[addr::Endurance >> 1] = model::Endurance;
    mem_[addr::RevDay >> 1] = model::RevDay;
    mem_[addr::MonthYear >> 1] = model::MonthYear;
    mem_[addr::ProductId >> 1] = model::ProductId;
    anchorTime_ = t0_;
    anchorSample_ = 0;
    restoreFactory();
    flash_ = mem_;
    dacCode_ = 0;
    lastReadSample_.fill(-1);
}

// ---- SPI --------------------------------------------------------------------------------------

std::uint16_t SimClinora::transferFrame(std::uint16_t mosi)
{
    const std::uint16_t out = beginFrame();
    endFrame(mosi);
    return out;
}

std::uint16_t SimClinora::beginFrame()
{
    if (!powered_)
        return 0;
    frameTooSoon_ = timingRulesEnforced_ && frameTooSoon(clock_.seconds());
    // Too soon: the chip's shift register has not settled and the word comes out garbled.
    frameOut_ = frameTooSoon_ ? static_cast<std::uint16_t>(~pendingOut_) : pendingOut_;
    return frameOut_;
}

bool SimClinora::frameTooSoon(double now) const
{
    // Clock readings of sums of pauses may miss the exact sum by a rounding step.
    constexpr double kTolerance = 1e-9;
    constexpr double kReadPause = chip::kPauseAfterReadMs / 1000.0;
    if (accessStarts_)
        return now + kTolerance < accessEnd_ + pauseOwed_;
    return lastFrameAnswered_ && now + kTolerance < lastFrameEnd_ + kReadPause;
}

void SimClinora::endFrame(std::uint16_t mosi)
{
    if (!powered_)
        return;
    const std::uint16_t shiftedOut = frameOut_;
    pendingOut_ = 0;
    ++frameCount_;
    const bool startsAccess = accessStarts_;
    accessStarts_ = false;
    if (startsAccess)
        accessWrote_ = false;
    // The frame answers a read when the frame before it, in the same access, commanded one.
    const bool answers = !startsAccess && lastFrameReadCommand_;
    bool readCommand = false;
    if (frameTooSoon_) {
        ++timingViolations_; // the frame takes no effect
        frameTooSoon_ = false;
    } else if (chip::isWriteFrame(mosi)) {
        writeByte(chip::frameAddress(mosi), chip::frameData(mosi));
        accessWrote_ = true;
    } else {
        pendingOut_ = readForFrame(chip::wordAddress(chip::frameAddress(mosi)));
        readCommand = true;
    }
    lastFrameAnswered_ = answers;
    lastFrameReadCommand_ = readCommand;
    lastFrameEnd_ = clock_.seconds();
    accessEnd_ = lastFrameEnd_;
    pauseOwed_ = answers ? chip::kPauseAfterReadMs / 1000.0 : accessWrote_ ? chip::kPauseAfterWriteMs / 1000.0 : 0.0;
    if (frameLogEnabled_)
        frameLog_.push_back({lastFrameEnd_, mosi, shiftedOut});
}

void SimClinora::writeByte(std::uint8_t address, std::uint8_t data)
{
    const std::size_t i = address >> 1;
    const bool high = address & 1;
    const RegInfo& info = kRegMap[i];
    if (info.kind == Kind::Command) {
        if (!high)
            execute(data);
        return;
    }
    if (info.kind != Kind::ReadWrite)
        return; // read-only or unused: the chip ignores the write
    if (address >> 1 == addr::SmplPrd >> 1)
        resampleAnchor();
    const std::uint16_t old = mem_[i];
    const std::uint16_t merged = high ? static_cast<std::uint16_t>((old & 0x00FF) | (data << 8))
                                      : static_cast<std::uint16_t>((old & 0xFF00) | data);
    mem_[i] = merged & info.mask;
}

std::uint16_t SimClinora::readForFrame(std::uint8_t address)
{
    const std::size_t i = address >> 1;
    switch (kRegMap[i].kind) {
    case Kind::Output: {
        const int output = static_cast<int>(i) - 1;
        const std::uint16_t word = outputWord(output);
        lastReadSample_[output] = sampleIndex(); // reading the output clears its new-data bit
        lastOutputReadSample_ = lastReadSample_[output];
        return word;
    }
    case Kind::Status:
        return statusBits();
    case Kind::Command:
    case Kind::Unused:
        return 0;
    default:
        return mem_[i];
    }
}

void SimClinora::execute(std::uint8_t commandByte)
{
    if (commandByte & command::FactoryReset)
        restoreFactory();
    if (commandByte & command::AutoNull)
        autoNull();
    if (commandByte & command::DacLatch)
        dacCode_ = reg(addr::AuxDac) & chip::aux_dac::kMask;
    if (commandByte & command::FlashUpdate) {
        auto& endurance = mem_[addr::Endurance >> 1];
        endurance = static_cast<std::uint16_t>(endurance + 1);
        flash_ = mem_;
    }
}

void SimClinora::restoreFactory()
{
    resampleAnchor();
    for (const chip::Register& r : chip::kRegisters)
        if (r.factory)
            mem_[r.address >> 1] = *r.factory;
    dacCode_ = 0;
}

void SimClinora::autoNull()
{
    const double t = clock_.seconds();
    for (Axis axis : {Axis::X, Axis::Y}) {
        const int a = static_cast<int>(axis);
        const double g = sensedG(axis, t);
        const double deg = std::asin(std::clamp(g, -1.0, 1.0)) * 180.0 / kPi;
        // Counts as the output would show them with the nulls at zero.
        const double accelGain = reg(axisRegister(addr::XaccelScale, a)) / double(model::UnityScale);
        const double inclGain = reg(axisRegister(addr::XinclScale, a)) / double(model::UnityScale);
        const long accel = roundToInt(g / model::AccelGPerLsb * accelGain);
        const long incl = roundToInt(deg / model::InclDegPerLsb * inclGain);
        mem_[(addr::XaccelNull >> 1) + a] = twosComplementCode(-accel, bitsOf(addr::XaccelNull + 2 * a));
        mem_[(addr::XinclNull >> 1) + a] = twosComplementCode(-incl, bitsOf(addr::XinclNull + 2 * a));
    }
}

void SimClinora::setPowered(bool on)
{
    if (on && !powered_) {
        powered_ = true;
        powerCycle();
    }
    powered_ = on;
}

void SimClinora::powerCycle()
{
    for (std::size_t i = 0; i < kRegMap.size(); ++i)
        if (kRegMap[i].kind == Kind::ReadWrite)
            mem_[i] = flash_[i];
    mem_[addr::KeyCode >> 1] = 0;
    dacCode_ = reg(addr::AuxDac) & chip::aux_dac::kMask;
    pendingOut_ = 0;
    accessStarts_ = true;
    lastFrameReadCommand_ = false;
    anchorTime_ = clock_.seconds();
    anchorSample_ = 0;
    lastReadSample_.fill(-1);
    lastOutputReadSample_ = -1;
}

// ---- Sampling -----------------------------------------------------------------------------------

double SimClinora::samplePeriodSeconds() const
{
    // Computed in single precision like the program's own conversion of the register.
    const float ms = chip::SmplPrdToMsec(reg(addr::SmplPrd) & chip::kSmplPrdMax);
    return static_cast<double>(ms) / 1000.0;
}

std::int64_t SimClinora::sampleIndex() const
{
    const double elapsed = clock_.seconds() - anchorTime_;
    if (elapsed <= 0)
        return anchorSample_;
    // The small allowance keeps a clock advanced by exactly one period on the new sample.
    return anchorSample_ + static_cast<std::int64_t>(std::floor(elapsed / samplePeriodSeconds() + 1e-6));
}

double SimClinora::sampleTime(std::int64_t sample) const
{
    return anchorTime_ + static_cast<double>(sample - anchorSample_) * samplePeriodSeconds();
}

void SimClinora::resampleAnchor()
{
    const std::int64_t k = sampleIndex();
    anchorTime_ = sampleTime(k);
    anchorSample_ = k;
}

double SimClinora::averagingDivisor() const
{
    const int n = chip::avg_cnt::averagingExponent(reg(addr::AvgCnt));
    return std::sqrt(static_cast<double>(1 << n));
}

double SimClinora::noise(int output, std::int64_t sample) const
{
    if (!noiseEnabled_)
        return 0.0;
    return standardNormal(seed_ ^ splitmix(static_cast<std::uint64_t>(sample) * 8 + output));
}

double SimClinora::vibration(Axis axis, std::int64_t sample) const
{
    if (vibrationG_ == 0.0)
        return 0.0;
    // Its own stream, apart from the chip's noise (outputs 0..6), which it leaves as it is.
    const int stream = axis == Axis::X ? 16 + OutXaccel : 16 + OutYaccel;
    const double normal = standardNormal(seed_ ^ splitmix(static_cast<std::uint64_t>(sample) * 32 + stream));
    return vibrationG_ * normal / averagingDivisor();
}

double SimClinora::accelNoisePerSample() const
{
    if (!noiseDensity_)
        return 0.0;
    // A sample spans its period: white noise of one-sided density D has D / sqrt(2 T) in it.
    return *noiseDensity_ / std::sqrt(2.0 * samplePeriodSeconds()) / averagingDivisor();
}

double SimClinora::accelNoise(Axis axis, std::int64_t sample) const
{
    // The acceleration output's own noise stream: its inclination sees the same noise.
    return noise(axis == Axis::X ? OutXaccel : OutYaccel, sample) * accelNoisePerSample();
}

// ---- Physical state -----------------------------------------------------------------------------

double SimClinora::boardTilt(Axis axis, double t) const
{
    const int a = static_cast<int>(axis);
    const auto& spans = tiltSpans_[a];
    const auto after = std::upper_bound(spans.begin(), spans.end(), t,
                                        [](double time, const TiltSpan& span) { return time < span.from; });
    if (after != spans.begin()) {
        const TiltSpan& span = *std::prev(after);
        if (span.motion == Motion::Held)
            return span.degrees;
        if (span.motion == Motion::Sweep) {
            // A triangle through -90..+90 degrees, rising through 0 at the start (Y a quarter
            // period later).
            const double cycles = (t - span.from) / kSweepPeriodSeconds - (axis == Axis::Y ? 0.25 : 0.0);
            const double u = cycles - std::floor(cycles); // 0..1
            const double tri = u < 0.25 ? 4 * u : u < 0.75 ? 2 - 4 * u : 4 * u - 4;
            return 90.0 * tri;
        }
    }
    const Wander& w = kWander[a];
    return w.base + w.amplitude * std::sin(2 * kPi * (t - t0_) / w.periodSeconds + phase_[a]);
}

double SimClinora::tiltDegrees(Axis axis) const
{
    return boardTilt(axis, clock_.seconds());
}

void SimClinora::addTiltSpan(Axis axis, Motion motion, double degrees)
{
    // From the latest sample on: a read right after the call already shows the new tilt.
    constexpr std::size_t kKeptSpans = 16;
    auto& spans = tiltSpans_[static_cast<int>(axis)];
    const double from = sampleTime(sampleIndex());
    while (!spans.empty() && spans.back().from >= from)
        spans.pop_back();
    spans.push_back({from, motion, degrees});
    if (spans.size() > kKeptSpans)
        spans.erase(spans.begin());
}

void SimClinora::holdTilt(Axis axis, double degrees)
{
    addTiltSpan(axis, Motion::Held, degrees);
}

void SimClinora::releaseTilt(Axis axis)
{
    addTiltSpan(axis, Motion::Wander, 0.0);
}

void SimClinora::sweepTilt(Axis axis)
{
    addTiltSpan(axis, Motion::Sweep, 0.0);
}

double SimClinora::sensedG(Axis axis, double t) const
{
    double g = std::sin(boardTilt(axis, t) * kPi / 180.0);
    if (reg(addr::MscCtrl) & chip::msc_ctrl::kSelfTest)
        g += axis == Axis::X ? model::SelfTestXg : model::SelfTestYg;
    return g;
}

int SimClinora::accelCounts(Axis axis, double g) const
{
    const int a = static_cast<int>(axis);
    const double gain = reg(axisRegister(addr::XaccelScale, a)) / double(model::UnityScale);
    const int null = chip::registerAt(addr::XaccelNull + 2 * a).decode(reg(axisRegister(addr::XaccelNull, a)));
    return static_cast<int>(roundToInt(g / model::AccelGPerLsb * gain)) + null;
}

int SimClinora::inclCounts(Axis axis, double degrees) const
{
    const int a = static_cast<int>(axis);
    const double gain = reg(axisRegister(addr::XinclScale, a)) / double(model::UnityScale);
    const int null = chip::registerAt(addr::XinclNull + 2 * a).decode(reg(axisRegister(addr::XinclNull, a)));
    return static_cast<int>(roundToInt(degrees / model::InclDegPerLsb * gain)) + null;
}

std::uint16_t SimClinora::outputValue(int output, std::int64_t sample) const
{
    const double t = sampleTime(sample);
    const double n = noise(output, sample) / averagingDivisor();
    const int bits = bitsOf(outputAddress(output));
    switch (output) {
    case OutSupply:
        return unsignedCode((supplyVolts_ + n * model::SupplyNoiseVolts) / model::SupplyVoltsPerLsb, bits);
    case OutXaccel:
    case OutYaccel: {
        const Axis axis = output == OutXaccel ? Axis::X : Axis::Y;
        const double g = sensedG(axis, t) + vibration(axis, sample);
        const double own = noiseDensity_ ? accelNoise(axis, sample) : n * model::AccelNoiseG;
        return twosComplementCode(accelCounts(axis, g + own), bits);
    }
    case OutAuxAdc: {
        const double volts = auxInputVolts_.value_or(dacOutputVolts());
        return unsignedCode((volts + n * model::AuxAdcNoiseVolts) / model::AuxAdcVoltsPerLsb, bits);
    }
    case OutTemp: {
        const double c = temperatureC_ + n * model::TempNoiseC;
        return unsignedCode((c - model::TempOffsetDeg) / model::TempDegPerLsb, bits);
    }
    case OutXincl:
    case OutYincl: {
        const Axis axis = output == OutXincl ? Axis::X : Axis::Y;
        if (noiseDensity_) {
            const double g = sensedG(axis, t) + vibration(axis, sample) + accelNoise(axis, sample);
            return twosComplementCode(inclCounts(axis, std::asin(std::clamp(g, -1.0, 1.0)) * 180.0 / kPi), bits);
        }
        const double g = sensedG(axis, t) + vibration(axis, sample);
        const double deg = std::asin(std::clamp(g, -1.0, 1.0)) * 180.0 / kPi;
        return twosComplementCode(inclCounts(axis, deg + n * model::InclNoiseDeg), bits);
    }
    default:
        return 0;
    }
}

std::uint16_t SimClinora::outputWord(int output) const
{
    if (outputHeld_[output])
        return heldWord_[output];
    const std::int64_t k = sampleIndex();
    std::uint16_t word = outputValue(output, k);
    if (k > lastReadSample_[output])
        word |= chip::output::kNewData;
    if (statusBits() != 0)
        word |= chip::output::kErrorAlarm;
    return word;
}

// ---- Alarms -------------------------------------------------------------------------------------
//
// Alm_Ctrl: bits 8..10 source of alarm 1, bit 11 its mode (1 = rate of change); bits 12..14 and 15
// the same for alarm 2. Sources: 0 off, 1 supply, 2/3 X/Y acceleration, 4 auxiliary ADC,
// 5 temperature, 6/7 X/Y inclination. Alm_Mag1/2: bits 0..13 the magnitude in the source's LSBs
// (14-bit two's complement for the signed outputs), bit 15 the direction (1: set while above,
// 0: set while below). Both compare register counts, so for the temperature, whose count falls
// as it warms, "above" means colder. Fixed threshold compares the latest sample; rate of change
// compares the change over the last ALM_SMPL1/2 samples (at least one). The bits follow the
// samples: an alarm clears itself once its condition no longer holds.

int SimClinora::sourceCounts(int source, std::int64_t sample) const
{
    const int output = source - 1; // the sources follow the output registers in order
    const std::uint16_t word = outputHeld_[output] ? heldWord_[output] : outputValue(output, sample);
    return chip::registerAt(outputAddress(output)).decode(word);
}

bool SimClinora::alarmCondition(int alarm) const
{
    const std::uint16_t ctrl = reg(addr::AlmCtrl);
    const int source = chip::alm_ctrl::source(ctrl, alarm);
    if (source == chip::alarm_source::Off)
        return false;
    const bool rateOfChange = chip::alm_ctrl::rateOfChange(ctrl, alarm);
    const std::uint16_t mag = reg(alarm == 1 ? addr::AlmMag1 : addr::AlmMag2);
    const int magnitude = chip::alarm_source::isSigned(source) ? signExtend(mag, chip::alm_mag::kMagnitudeBits)
                                                               : (mag & chip::alm_mag::kMagnitudeMask);
    const bool above = chip::alm_mag::above(mag);

    const std::int64_t k = sampleIndex();
    int value = sourceCounts(source, k);
    if (rateOfChange) {
        const int samples = chip::alm_smpl::span(reg(alarm == 1 ? addr::AlmSmpl1 : addr::AlmSmpl2));
        value -= sourceCounts(source, std::max<std::int64_t>(k - samples, 0));
    }
    return above ? value > magnitude : value < magnitude;
}

std::uint16_t SimClinora::alarmStatus() const
{
    std::uint16_t bits = 0;
    if (alarmCondition(1))
        bits |= status::Alarm1;
    if (alarmCondition(2))
        bits |= status::Alarm2;
    return bits;
}

bool SimClinora::alarmActive(int alarm) const
{
    return (alarm == 1 || alarm == 2) && alarmCondition(alarm);
}

bool SimClinora::dataReady() const
{
    return sampleIndex() > lastOutputReadSample_;
}

std::uint16_t SimClinora::statusBits() const
{
    std::uint16_t bits = forcedStatus_;
    if (supplyVolts_ < model::SupplyLowVolts)
        bits |= status::SupplyLow;
    if (supplyVolts_ > model::SupplyHighVolts)
        bits |= status::SupplyHigh;
    bits |= alarmStatus();
    return bits & status::Mask;
}

bool SimClinora::dioLevel(int pin) const
{
    if (pin < 0 || pin > 1)
        return false;
    // An enabled output function on this pin, and the level it drives.
    const auto drives = [pin](std::uint16_t ctrl) {
        return chip::dio_output::enabled(ctrl) && chip::dio_output::pin(ctrl) == pin;
    };
    const auto level = [](std::uint16_t ctrl, bool active) { return active == chip::dio_output::activeHigh(ctrl); };
    const std::uint16_t msc = reg(addr::MscCtrl);
    if (drives(msc))
        return level(msc, dataReady());
    const std::uint16_t alm = reg(addr::AlmCtrl);
    if (drives(alm))
        return level(alm, alarmStatus() != 0);
    const std::uint16_t gpio = reg(addr::GpioCtrl);
    if (gpio & chip::gpio_ctrl::directionBit(pin))
        return gpio & chip::gpio_ctrl::levelBit(pin);
    return false;
}

// ---- Test interface -----------------------------------------------------------------------------

std::uint16_t SimClinora::peekRegister(std::uint8_t address) const
{
    const std::size_t i = chip::wordAddress(address) >> 1;
    switch (kRegMap[i].kind) {
    case Kind::Output:
        return outputWord(static_cast<int>(i) - 1);
    case Kind::Status:
        return statusBits();
    case Kind::Command:
        return 0;
    default:
        return mem_[i];
    }
}

void SimClinora::pokeRegister(std::uint8_t address, std::uint16_t value)
{
    const std::size_t i = chip::wordAddress(address) >> 1;
    switch (kRegMap[i].kind) {
    case Kind::Output:
        outputHeld_[i - 1] = true;
        heldWord_[i - 1] = value;
        return;
    case Kind::Status:
        setForcedStatus(value);
        return;
    case Kind::Command:
        return;
    default:
        if (i == (addr::SmplPrd >> 1))
            resampleAnchor();
        mem_[i] = value;
    }
}

void SimClinora::releaseRegister(std::uint8_t address)
{
    const std::size_t i = chip::wordAddress(address) >> 1;
    if (kRegMap[i].kind == Kind::Output)
        outputHeld_[i - 1] = false;
}

} // namespace clinora::sim
