// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/read_loop.h"

#include "platform/clock.h"
#include "platform/wall_clock.h"
#include "registers/register_access.h"
#include "transport/delay.h"

namespace clinora::session {

namespace {

bool asked(const std::function<bool()>& hook)
{
    return hook && hook();
}

LoopPass readStampedPass(const LoopChip& chip, const LoopHooks& hooks)
{
    LoopPass p;
    p.pass = hooks.readPass ? hooks.readPass() : readOutputPass(chip.regs);
    chip.delay.owe(kRestAfterPassMs);
    p.monotonicSeconds = chip.clock.seconds();
    p.wallClockMs = chip.wallClock.millisecondsSinceEpoch();
    p.utcOffsetSeconds = chip.wallClock.utcOffsetSeconds(p.wallClockMs);
    return p;
}

// The pause between passes: the rest still owed to the chip, then the slices, each ending at its
// deadline by the clock after the hook has had its turn. A stop request (seen before each slice)
// lets the slice in progress end and starts no other.
void pauseBetweenPasses(const LoopChip& chip, const LoopLimits& limits, const LoopHooks& hooks)
{
    if (limits.delayMs > 0)
        chip.delay.payOwed();
    const double sliceMs = limits.delayMs / kPauseSlices;
    for (int k = 0; k < kPauseSlices && !asked(hooks.stopRequested); ++k) {
        const double deadline = chip.clock.seconds() + sliceMs * 1e-3;
        if (hooks.waitUntil)
            hooks.waitUntil(deadline);
        if (asked(hooks.abandoned))
            break;
        const double leftMs = (deadline - chip.clock.seconds()) * 1e3;
        // A zero pause is still the timer's minimum pause per slice.
        if (sliceMs <= 0 || leftMs > 0)
            chip.delay.Delay(static_cast<float>(sliceMs <= 0 ? 0.0 : leftMs));
    }
}

bool limitReached(const LoopLimits& limits, std::int64_t records, double elapsed)
{
    if (limits.count && records >= *limits.count)
        return true;
    return limits.seconds && records > 0 && elapsed >= *limits.seconds;
}

} // namespace

LoopResult runReadLoop(const LoopChip& chip, const LoopLimits& limits, const LoopHooks& hooks,
                       const std::vector<LoopObserver*>& observers)
{
    // However the run ends, the adapter gets back the user's word delay.
    struct EndBursts {
        RegisterAccess& regs;
        ~EndBursts() { regs.EndBursts(); }
    } endBursts{chip.regs};
    LoopResult result;
    const double start = chip.clock.seconds();
    while (!asked(hooks.stopRequested) && !limitReached(limits, result.records, chip.clock.seconds() - start)) {
        LoopPass p = readStampedPass(chip, hooks);
        for (LoopObserver* o : observers)
            o->passRead(p);
        if (asked(hooks.abandoned)) {
            result.abandoned = true;
            break;
        }
        if (!p.pass.reachedChip()) {
            result.transferFailed = true;
            break;
        }
        p.index = ++result.records;
        for (LoopObserver* o : observers)
            if (!o->passRecorded(p)) {
                result.observerEnded = true;
                break;
            }
        if (result.observerEnded || limitReached(limits, result.records, 0))
            break;
        pauseBetweenPasses(chip, limits, hooks);
        if (asked(hooks.abandoned)) {
            result.abandoned = true;
            break;
        }
    }
    return result;
}

} // namespace clinora::session
