// SPDX-License-Identifier: GPL-3.0-or-later
// Setup files as any bytes: validation never throws; a file it refuses says where and why and
// writes nothing; a file it accepts writes exactly its registers, each reading back as planned;
// and the text the programs save is always accepted again.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "evaluation/evaluation.h"
#include "evaluation/setup_file.h"
#include "platform/clock.h"
#include "platform/recording_user_interface.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"
#include "transport/busy_loop.h"

using namespace clinora;
using clinora::fuzz::check;

namespace {

// Pauses that take no time: the chip is told not to judge them.
class NoWait final : public BusyLoop {
public:
    void spin(std::int32_t) override {}
};

struct Bench {
    Bench()
    {
        eval.regTable.BuildRegTable();
        eval.delay.markCalibrated(1);
        eval.settings.Interface = Settings::kParallelPort;
        eval.settings.PortAddress = 0x378;
        std::string reason;
        eval.port.enablePortAccess(reason);
        chip.setNoiseEnabled(false);
        // The port's record of every write would grow with each input until memory runs out: a
        // finding of the harness, not of the program. Nothing here reads it.
        wire.setWriteLogEnabled(false);
    }
    ManualClock clock{10.0};
    sim::SimClinora chip{clock, 1, sim::SimClinora::TimingRules::NotEnforced};
    sim::SimParallelPortWire wire{chip};
    RecordingUserInterface ui;
    NoWait loop;
    Evaluation eval{Platform{wire, clock, ui, loop, false, nullptr}};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Bench bench;
    bench.chip.clearFrameLog(); // one input's frames at a time
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SetupPlan plan = planSetup(text, bench.eval.regTable);

    if (!plan.problems.empty()) {
        for (const SetupProblem& p : plan.problems)
            check(!p.text.empty() && p.line >= 0 && p.column >= 0, "a problem says where and why");
        // A refused plan holds nothing to write: even applied, it sends no write frame.
        check(plan.entries.empty(), "a refused file plans no writes");
        bench.chip.clearFrameLog();
        applySetup(bench.eval, plan);
        for (const sim::FrameRecord& f : bench.chip.frameLog())
            check((f.mosi & 0x8000) == 0, "a refused file writes nothing");
        check(bench.wire.writeLog().empty(), "the harness keeps no record that grows from input to input");
        return 0;
    }
    const std::uint64_t before = bench.chip.frameCount();
    const std::vector<SetupMismatch> mismatches = applySetup(bench.eval, plan);
    check(mismatches.empty(), "every accepted register reads back as planned");
    check(plan.entries.empty() || bench.chip.frameCount() > before, "an accepted file reaches the chip");
    for (const SetupEntry& e : plan.entries) {
        bool isSetupRegister = false;
        for (int row : setupRegisterRows())
            isSetupRegister = isSetupRegister || row == e.row;
        check(isSetupRegister, "only setup registers are written");
    }

    // What the chip now holds, saved as the programs save it, is accepted again.
    const SetupPlan again = planSetup(readSetupText(bench.eval), bench.eval.regTable);
    check(again.problems.empty(), "a saved setup is accepted");
    check(bench.wire.writeLog().empty(), "the harness keeps no record that grows from input to input");
    return 0;
}
