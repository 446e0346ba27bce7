// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/log_run.h"

#include "chip/control_registers.h"
#include "evaluation/evaluation.h"
#include "numbers/conversions.h"

namespace clinora::session {

bool ProgressObserver::passRecorded(const LoopPass& pass)
{
    if (!start_)
        start_ = pass.monotonicSeconds;
    if (progress_)
        progress_({pass.index, pass.monotonicSeconds - *start_});
    return true;
}

LogResult runLog(const LoopChip& chip, const LogOptions& options, const DatalogHeader& header,
                 const DatalogLayout& layout, DatalogSink& sink, const LoopHooks& hooks,
                 const std::vector<LoopObserver*>& moreObservers)
{
    DatalogHeader h = header;
    h.loopDelayMs = options.delayMs;
    h.timestamps = options.timestamps;
    DatalogWriter writer(sink, h, layout);
    LogResult result;
    if (!writer.writeHeader()) {
        result.writeFailed = result.headerFailed = true;
        return result;
    }
    std::vector<LoopObserver*> observers{&writer};
    observers.insert(observers.end(), moreObservers.begin(), moreObservers.end());
    const LoopResult loop = runReadLoop(chip, options.limits(), hooks, observers);
    result.records = writer.records();
    result.transferFailed = loop.transferFailed;
    result.writeFailed = writer.writeFailed();
    return result;
}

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

} // namespace clinora::session
