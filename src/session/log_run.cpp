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
    return runLogs({{chip, header, sink}}, options, layout, hooks, moreObservers);
}

LogResult runLogs(const std::vector<LogCard>& cards, const LogOptions& options, const DatalogLayout& layout,
                  const LoopHooks& hooks, const std::vector<LoopObserver*>& moreObservers)
{
    LogResult result;
    std::deque<DatalogWriter> writers;
    std::vector<RoundCard> round;
    for (const LogCard& card : cards) {
        DatalogHeader h = card.header;
        h.loopDelayMs = options.delayMs;
        h.timestamps = options.timestamps;
        DatalogWriter& writer = writers.emplace_back(card.sink, h, layout);
        if (!writer.writeHeader()) {
            result.writeFailed = result.headerFailed = true;
            result.failedCard = static_cast<int>(round.size());
            result.recordsPerCard.assign(cards.size(), 0);
            return result;
        }
        round.push_back({card.chip, {&writer}});
    }
    round.front().observers.insert(round.front().observers.end(), moreObservers.begin(), moreObservers.end());
    const LoopResult loop = runRounds(round, options.limits(), hooks);
    for (const DatalogWriter& writer : writers) {
        result.recordsPerCard.push_back(writer.records());
        result.writeFailed = result.writeFailed || writer.writeFailed();
    }
    result.records = result.recordsPerCard.front();
    result.transferFailed = loop.transferFailed;
    result.failedCard = loop.failedCard;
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
