// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/pacer.h"
#include "platform/port_io.h"
#include "transport/busy_loop.h"
#include "transport/frame_route.h"

namespace clinora::testing {

// Counts the passes asked of the pause loop instead of spinning; optionally moves a clock by a
// fixed time per pass, which stands in for a processor of known speed.
class CountingLoop final : public BusyLoop {
public:
    void spin(std::int32_t passes) override
    {
        spins.push_back(passes);
        total += passes;
        if (clock)
            clock->advance(secondsPerPass * passes);
    }
    std::vector<std::int32_t> spins;
    std::int64_t total = 0;
    ManualClock* clock = nullptr;
    double secondsPerPass = 0.0;
};

// Sleeps on a manual clock: each sleep ends at its deadline plus the next lateness of the script
// (negative: early; the last one repeats), but never before the time it started.
class ScriptedSleeper final : public Sleeper {
public:
    explicit ScriptedSleeper(ManualClock& clock) : clock_(clock) {}
    void sleepUntil(double deadline) override
    {
        double lateness = script.empty() ? 0.0 : script.front();
        if (script.size() > 1)
            script.pop_front();
        deadlines.push_back(deadline);
        clock_.set(std::max(clock_.seconds(), deadline + lateness));
    }
    std::deque<double> script;
    std::vector<double> deadlines; // asked for, in order

private:
    ManualClock& clock_;
};

// A parallel port that records every write and answers status reads from a script
// (the last value repeats once the script runs out). Touching any address outside the port that
// was enabled fails the test, as it could crash the machine or reach another device.
class RecordingPort final : public PortIo {
public:
    bool enable(std::uint16_t base, std::string& reason) override
    {
        enabledAt.push_back(base);
        error.clear();
        callsLeft.reset();
        if (!enableSucceeds)
            reason = "no access in this test";
        granted = enableSucceeds ? std::optional<std::uint16_t>(base) : std::nullopt;
        return enableSucceeds;
    }
    void write(std::uint16_t address, std::uint8_t value) override
    {
        if (!grantedAddress(address) || fails())
            return;
        writes.emplace_back(address, value);
    }
    std::uint8_t read(std::uint16_t address) override
    {
        if (!grantedAddress(address) || fails())
            return 0xFF;
        reads.push_back(address);
        if (statusScript.size() > 1) {
            const std::uint8_t v = statusScript.front();
            statusScript.pop_front();
            return v;
        }
        return statusScript.empty() ? 0 : statusScript.front();
    }

    const std::string& lastError() const override { return error; }
    void release() override
    {
        ++releases;
        granted.reset();
    }

    // The port stops answering after `calls` more writes and reads: that one and every later one
    // fails until the next enable().
    void failAfter(int calls) { callsLeft = calls; }

    std::vector<std::uint8_t> dataWrites(std::uint16_t address) const
    {
        std::vector<std::uint8_t> out;
        for (auto [a, v] : writes)
            if (a == address)
                out.push_back(v);
        return out;
    }

    bool fails()
    {
        if (!error.empty())
            return true;
        if (callsLeft && (*callsLeft)-- == 0)
            error = "No such device. Check the port card.";
        return !error.empty();
    }

    bool grantedAddress(std::uint16_t address)
    {
        if (granted && address >= *granted && address - *granted < 3)
            return true;
        ADD_FAILURE() << "port access at " << std::hex << address << " outside the enabled port";
        return false;
    }

    bool enableSucceeds = true;
    std::optional<std::uint16_t> granted; // base of the enabled port
    std::optional<int> callsLeft; // calls before the port fails
    std::string error;
    int releases = 0;
    std::vector<std::uint16_t> enabledAt;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    std::vector<std::uint16_t> reads;
    std::deque<std::uint8_t> statusScript;
};

// An adapter route that records the frames it is given and answers reads with scripted words.
class ScriptedRoute final : public FrameRoute {
public:
    bool writeFrames(std::uint16_t first, std::uint16_t second) override
    {
        frames.push_back(first);
        frames.push_back(second);
        return ok;
    }
    bool readFrames(std::uint16_t command, std::uint16_t& word) override
    {
        frames.push_back(command);
        frames.push_back(command);
        if (ok)
            word = answer;
        return ok;
    }
    std::vector<std::uint16_t> frames;
    std::uint16_t answer = 0;
    bool ok = true;
};

// The data register patterns of one frame shifted out on the parallel port.
inline std::vector<std::uint8_t> frameWrites(std::uint16_t frame)
{
    std::vector<std::uint8_t> w{4, 5};
    for (int bit = 15; bit >= 0; --bit) {
        const bool one = (frame >> bit) & 1;
        w.insert(w.end(), {7, static_cast<std::uint8_t>(one ? 3 : 7), static_cast<std::uint8_t>(one ? 1 : 5), 5});
    }
    w.push_back(0);
    return w;
}

} // namespace clinora::testing
