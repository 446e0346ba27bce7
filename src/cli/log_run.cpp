// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/log_run.h"

#include "chip/control_registers.h"
#include "evaluation/evaluation.h"
#include "evaluation/output_pass.h"
#include "numbers/conversions.h"

namespace clinora {

void readHeaderFromChip(Evaluation& eval, DatalogHeader& header)
{
    RegisterAccess& regs = eval.regs;
    regs.ReadReg(Smpl_Prd);
    header.smplPrd = formatGeneral(regs.RegValue);
    regs.ReadReg(Avg_Cnt);
    header.avgCnt = formatGeneral(regs.RegValue);
    regs.ReadReg(Msc_Ctrl);
    header.selfTest = (regs.RegData & chip::msc_ctrl::kSelfTest) != 0;
}

LogResult runLog(Evaluation& eval, const LogOptions& options, const DatalogHeader& header, const DatalogLayout& layout,
                 const WallClock& wallClock, DatalogSink& sink, const volatile std::sig_atomic_t& stop,
                 const std::function<void(const LogProgress&)>& progress)
{
    LogResult result;
    DatalogHeader h = header;
    h.loopDelayMs = options.delayMs;
    h.timestamps = options.timestamps;
    if (!sink.write(datalogHeaderLines(h, layout))) {
        result.writeFailed = true;
        result.headerFailed = true;
        return result;
    }
    DatalogStamper stamper(eval.clock, wallClock);
    const double start = eval.clock.seconds();
    const float sliceMs = static_cast<float>(options.delayMs) / kPauseSlices;
    std::int64_t n = 0;
    while (!stop) {
        if (options.count && n >= *options.count)
            break;
        if (options.seconds && n > 0 && eval.clock.seconds() - start >= *options.seconds)
            break;
        const OutputPass pass = readOutputPass(eval.regs);
        eval.delay.owe(kRestAfterPassMs);
        std::optional<DatalogStamp> stamp;
        if (options.timestamps)
            stamp = stamper.stamp();
        if (!pass.reachedChip()) {
            result.transferFailed = true;
            break;
        }
        ++n;
        DatalogRecord record = datalogRecordFromPass(n, pass);
        record.stamp = stamp;
        if (!sink.write(datalogRecordLine(record, layout))) {
            result.writeFailed = true;
            break;
        }
        result.records = n;
        if (progress)
            progress({n, eval.clock.seconds() - start});
        if (options.count && n >= *options.count)
            break;
        if (options.delayMs > 0)
            eval.delay.payOwed();
        for (int k = 0; k < kPauseSlices && !stop; ++k)
            eval.delay.Delay(sliceMs);
    }
    eval.regs.EndBursts();   // the adapter gets back the user's word delay
    return result;
}

} // namespace clinora
