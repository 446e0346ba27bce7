// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "chip/control_registers.h"
#include "chip/register_addresses.h"
#include "chip/register_map.h"
#include "platform/clock.h"

namespace clinora::sim {

// The chip's facts, under the names the simulation and its tests use.
namespace addr = chip::addr;
namespace status = chip::status;
namespace command = chip::command;

// Factory and power-on values and the physical constants of the model.
namespace model {
// Product identification (made up for the simulation).
inline constexpr std::uint16_t ProductId = 0x3F0A;
inline constexpr std::uint16_t RevDay = 0x1412; // day 14, revision 1.2
inline constexpr std::uint16_t MonthYear = 0x2403; // March 2024
inline constexpr std::uint16_t Endurance = 17; // flash writes at power-on

// The scale registers' value for a gain of 1.0. The factory settings are the register map's.
inline constexpr std::uint16_t UnityScale = chip::kUnityScale;

// Register scales (engineering units per LSB), from the register map.
inline constexpr double SupplyVoltsPerLsb = chip::registerAt(addr::Supply).scale;
inline constexpr double AccelGPerLsb = chip::registerAt(addr::XaccelOut).scale;
inline constexpr double AuxAdcVoltsPerLsb = chip::registerAt(addr::AuxAdc).scale;
inline constexpr double AuxDacVoltsPerLsb = chip::registerAt(addr::AuxDac).scale;
inline constexpr double TempDegPerLsb = chip::registerAt(addr::TempOut).scale;
inline constexpr double TempOffsetDeg = chip::registerAt(addr::TempOut).offset;
inline constexpr double InclDegPerLsb = chip::registerAt(addr::XinclOut).scale;

// Environment at power-on.
inline constexpr double NominalSupplyVolts = 3.3;
inline constexpr double RoomTemperatureC = 25.0;
inline constexpr double SupplyLowVolts = 2.975; // Status SupplyLow below this
inline constexpr double SupplyHighVolts = 3.625; // Status SupplyHigh above this

// Self-test (Msc_Ctrl bit 8): the proof mass is pulled by this much on each axis. The
// inclinations follow from the shifted accelerations, about +11.5 degrees near level.
inline constexpr double SelfTestXg = 0.2;
inline constexpr double SelfTestYg = 0.2;

// One-sample noise (standard deviation); averaging 2^n samples divides it by sqrt(2^n).
inline constexpr double SupplyNoiseVolts = 0.005;
inline constexpr double AccelNoiseG = 0.004;
inline constexpr double AuxAdcNoiseVolts = 0.001;
inline constexpr double TempNoiseC = 0.5;
inline constexpr double InclNoiseDeg = 0.25;
} // namespace model

enum class Axis { X = 0, Y = 1 };

// One complete 16-bit frame as the chip saw it.
struct FrameRecord {
    double time; // clock seconds at the end of the frame
    std::uint16_t mosi; // word received by the chip
    std::uint16_t miso; // word the chip shifted out during the frame
};

// A simulated Clinora: register memory, the SPI frame protocol and outputs computed from a
// simulated physical state (tilt, temperature, supply, DAC loop-back). Everything is computed
// lazily from the clock when a frame arrives; there are no threads.
//
// Time: samples are taken every SmplPrdToMsec(Smpl_Prd) milliseconds, counted from the
// construction (or the last power cycle). An output register shows the latest sample; its bit 15
// (new data) is set when a sample was taken since that output was last read.
class SimClinora {
public:
    // Whether the chip judges the pauses between frames (below). Tests that step a clock by hand
    // while frames arrive at one instant turn the rules off.
    enum class TimingRules { Enforced, NotEnforced };
    explicit SimClinora(const Clock& clock, std::uint32_t seed = 1, TimingRules rules = TimingRules::Enforced);

    // ---- SPI --------------------------------------------------------------------------------
    // One complete chip-select cycle of 16 clocks: beginFrame() then endFrame(mosi).
    std::uint16_t transferFrame(std::uint16_t mosi);
    // Select went active: the word the chip shifts out during this frame (the answer to a read
    // command of the previous complete frame, else 0; a frame that breaks the timing rules below
    // shifts out a corrupted word). The frame is stamped with the time it arrives; a frame that
    // is then abandoned (not 16 clocks) leaves the answer pending and the rules untouched.
    std::uint16_t beginFrame();
    // Select went inactive after exactly 16 clocks with `mosi` received: the frame takes effect,
    // unless it came too soon (then a write is lost and a read command not taken).
    void endFrame(std::uint16_t mosi);

    // ---- Timing rules ------------------------------------------------------------------------
    // The chip owes a pause after each register access: 0.2 ms after one that read (its last
    // frame answered a read command), else 0.1 ms after one that wrote. Inside an access the
    // frames may follow each other as fast as the route sends them, except that a frame which
    // answers a read is owed the read pause before the next frame (a multi-word transfer reading
    // several registers). The route says where each access ends (the next frame begins a new
    // one): the parallel-port wire after every second frame, the adapter card around each transfer.
    void endAccess() { accessStarts_ = true; }
    // Frames that came too soon since construction.
    std::uint64_t timingViolations() const { return timingViolations_; }
    // A clock that does not move cannot time anything: tests that freeze it turn the rules off.
    void setTimingRulesEnforced(bool enforced) { timingRulesEnforced_ = enforced; }
    bool timingRulesEnforced() const { return timingRulesEnforced_; }

    // ---- Test interface: registers -----------------------------------------------------------
    // What a read of the register at the even address (odd addresses are rounded down) would
    // answer now, without the side effects of a read (the new-data bit is not cleared).
    std::uint16_t peekRegister(std::uint8_t address) const;
    // Sets a register's content directly, bypassing write protection and bit widths. On an output
    // register the given word (flags included) is held until releaseRegister(); on Status it sets
    // the forced status bits; on Command it does nothing.
    void pokeRegister(std::uint8_t address, std::uint16_t value);
    // Returns a poked output register to its live value.
    void releaseRegister(std::uint8_t address);

    // ---- Test interface: physical state ------------------------------------------------------
    // Holds the board's tilt of one axis at a fixed angle until releaseTilt(). The change takes
    // effect from the latest sample on; the samples before it keep the tilt they had, so a rate
    // of change alarm sees the step.
    void holdTilt(Axis axis, double degrees);
    void releaseTilt(Axis axis);
    // A slow repeating motion through the whole range, -90 to +90 degrees and back over
    // kSweepPeriodSeconds (the Y axis a quarter period behind X), until holdTilt or releaseTilt.
    void sweepTilt(Axis axis);
    static constexpr double kSweepPeriodSeconds = 24.0;
    // The true board tilt of the axis at the present time (degrees).
    double tiltDegrees(Axis axis) const;
    // Vibration: acceleration noise on both axes (g rms per sample, averaged like the chip's own
    // noise), on top of the chip's own noise and independent of it.
    void setVibrationG(double rms) { vibrationG_ = rms; }
    double vibrationG() const { return vibrationG_; }
    // The accelerations' white-noise density (g/sqrt(Hz), one-sided), or none for the fixed noise
    // per sample above. With a density, a sample's noise follows from it as a real sensor's
    // does: density / sqrt(2 T) for a sample spanning its period T, and averaging 2^n samples
    // divides that by sqrt(2^n) as it divides the fixed noise. The inclinations take the same
    // noise through the chip's conversion instead of their own.
    void setNoiseDensity(std::optional<double> gPerRootHz) { noiseDensity_ = gPerRootHz; }
    std::optional<double> noiseDensity() const { return noiseDensity_; }
    // The acceleration noise of one sample (g, standard deviation) that the density gives now.
    double accelNoisePerSample() const;
    void setNoiseEnabled(bool enabled) { noiseEnabled_ = enabled; }
    bool noiseEnabled() const { return noiseEnabled_; }
    void setSupplyVolts(double volts) { supplyVolts_ = volts; }
    double supplyVolts() const { return supplyVolts_; }
    void setTemperatureC(double celsius) { temperatureC_ = celsius; }
    double temperatureC() const { return temperatureC_; }

    // Status bits held set regardless of the chip's state (fault injection); replaces the set.
    void setForcedStatus(std::uint16_t bits) { forcedStatus_ = bits & status::Mask; }
    std::uint16_t forcedStatus() const { return forcedStatus_; }
    // The Status register as a read would return it now.
    std::uint16_t statusBits() const;

    // The auxiliary ADC input: wired to the DAC output (the default, no value), or held at a
    // voltage.
    void setAuxInputVolts(std::optional<double> volts) { auxInputVolts_ = volts; }
    std::optional<double> auxInputVolts() const { return auxInputVolts_; }

    // The auxiliary DAC output, as latched by command 4.
    std::uint16_t dacOutputCode() const { return dacCode_; }
    double dacOutputVolts() const { return dacCode_ * model::AuxDacVoltsPerLsb; }

    // Whether alarm 1 or 2 is set now (Status bits 8 and 9).
    bool alarmActive(int alarm) const;
    // Whether the data-ready signal is asserted: a sample was taken since an output register was
    // last read over SPI.
    bool dataReady() const;

    // Level on a DIO pin (0 or 1). Drivers, strongest first: the data-ready output (Msc_Ctrl bit 2
    // on, bit 0 = pin, bit 1 = active high), the alarm output (Alm_Ctrl bits 2, 0, 1 likewise,
    // active while either alarm is set), then a GPIO output (Gpio_Ctrl bit 0/1) driving its data
    // bit (8/9). A pin nothing drives reads false.
    bool dioLevel(int pin) const;

    // Power off and on: settings come back as last stored by command 8 (factory values if never
    // stored), the sample count restarts and every output has unread data.
    void powerCycle();
    // Power switched off: the chip takes no frame and its data output stays low; switched on
    // again it starts as powerCycle() does.
    void setPowered(bool on);
    bool powered() const { return powered_; }

    // Number of samples taken since power-on (the index of the latest sample).
    std::int64_t sampleIndex() const;
    double samplePeriodSeconds() const;

    // ---- Test interface: frame log -----------------------------------------------------------
    const std::vector<FrameRecord>& frameLog() const { return frameLog_; }
    void clearFrameLog() { frameLog_.clear(); }
    void setFrameLogEnabled(bool enabled) { frameLogEnabled_ = enabled; }
    bool frameLogEnabled() const { return frameLogEnabled_; }
    // Complete frames received since construction, also counted while the log is off.
    std::uint64_t frameCount() const { return frameCount_; }

private:
    enum class Motion : std::uint8_t { Wander, Held, Sweep };
    enum Output { OutSupply, OutXaccel, OutYaccel, OutAuxAdc, OutTemp, OutXincl, OutYincl, OutCount };

    using Memory = std::array<std::uint16_t, 64>; // by word index (byte address / 2)

    void writeByte(std::uint8_t address, std::uint8_t data);
    std::uint16_t readForFrame(std::uint8_t address); // a read command: content, clears new data
    void execute(std::uint8_t commandByte);
    void autoNull();
    void restoreFactory();
    void resampleAnchor(); // keeps the sample count when the sample period changes

    std::uint16_t outputWord(int output) const; // value with new-data and error/alarm bits
    std::uint16_t outputValue(int output, std::int64_t sample) const; // raw value, no flag bits
    double sampleTime(std::int64_t sample) const;
    double noise(int output, std::int64_t sample) const; // standard normal, or 0 when off
    double vibration(Axis axis, std::int64_t sample) const; // g, averaged
    double accelNoise(Axis axis, std::int64_t sample) const; // g, the density's noise on an axis
    double averagingDivisor() const;
    double sensedG(Axis axis, double t) const; // acceleration seen by the sensor, self-test included
    int accelCounts(Axis axis, double g) const;
    int inclCounts(Axis axis, double degrees) const;
    double boardTilt(Axis axis, double t) const;
    void addTiltSpan(Axis axis, Motion motion, double degrees);
    bool frameTooSoon(double now) const;
    std::uint16_t alarmStatus() const; // Status bits 8/9 from the two alarms
    bool alarmCondition(int alarm) const;
    int sourceCounts(int source, std::int64_t sample) const; // comparator view of an output

    std::uint16_t reg(std::uint8_t address) const { return mem_[address >> 1]; }

    const Clock& clock_;
    std::uint64_t seed_;
    double t0_;
    std::array<double, 2> phase_{};

    Memory mem_{};
    Memory flash_{};
    std::uint16_t dacCode_ = 0;
    std::uint16_t pendingOut_ = 0;
    std::uint16_t forcedStatus_ = 0;

    // Sampling: sample k is taken at anchorTime_ + (k - anchorSample_) * period.
    double anchorTime_ = 0.0;
    std::int64_t anchorSample_ = 0;
    std::array<std::int64_t, OutCount> lastReadSample_{};
    std::array<bool, OutCount> outputHeld_{};
    std::array<std::uint16_t, OutCount> heldWord_{};

    // Holds and releases of the tilt per axis, oldest first: from `from` on the tilt is `degrees`
    // when held, a sweep or the slow wander. Only the latest few are kept.
    struct TiltSpan {
        double from;
        Motion motion;
        double degrees;
    };
    std::array<std::vector<TiltSpan>, 2> tiltSpans_;
    std::int64_t lastOutputReadSample_ = -1; // any output read over SPI: data-ready goes off

    bool noiseEnabled_ = true;
    double vibrationG_ = 0.0;
    std::optional<double> noiseDensity_;
    std::optional<double> auxInputVolts_;
    bool powered_ = true;

    // Timing: the frame in progress and the access it belongs to.
    bool timingRulesEnforced_ = true;
    std::uint64_t timingViolations_ = 0;
    bool accessStarts_ = true; // the next frame begins an access
    bool frameTooSoon_ = false; // the frame in progress came too soon
    double accessEnd_ = -std::numeric_limits<double>::infinity(); // when the last access's last frame ended
    double pauseOwed_ = 0.0; // seconds the last access is owed before the next
    double lastFrameEnd_ = -std::numeric_limits<double>::infinity();
    std::uint16_t frameOut_ = 0; // the word the frame in progress shifts out
    bool lastFrameAnswered_ = false; // the last frame answered a read command of its access
    bool lastFrameReadCommand_ = false; // the last frame was a read command
    bool accessWrote_ = false;
    double supplyVolts_ = model::NominalSupplyVolts;
    double temperatureC_ = model::RoomTemperatureC;

    std::vector<FrameRecord> frameLog_;
    bool frameLogEnabled_ = true;
    std::uint64_t frameCount_ = 0;
};

} // namespace clinora::sim
