/*
 * Words the two warnings that qualify a benchmark result and decides whether the default
 * repetition goes on. The first warning comes from the conditions sampled before the run, the
 * second from the scores of finished runs; either is nullopt when there is nothing to report. The
 * spread warning and the repetition rule hold the coefficient of variation against the same
 * kSpreadThreshold, so both mean the same by widely spread scores.
 */
#include "cli/modes/noise.h"

#include <algorithm>

#include "cli/console/text_format.h"
#include "cli/documents/statistics.h"
#include "cli/processor_list.h"

namespace quarn::cli {

std::optional<std::string> busyMachineWarning(const RunConditions& conditions) {
    std::vector<std::uint64_t> busy;
    double busiest = 0.0;
    for (const ProcessorConditions& p : conditions.processors) {
        // A processor without a reading is passed over; a reading of exactly the threshold counts
        // as busy.
        if (!p.busyFraction || *p.busyFraction < kBusyProcessorFraction) continue;
        busy.push_back(p.processor);
        busiest = std::max(busiest, *p.busyFraction);
    }
    if (busy.empty()) return std::nullopt;
    std::string text = format(
        "the machine is busy: %s %s of this run %s already busy (%s%.0f %%) "
        "just before it",
        busy.size() == 1 ? "processor" : "processors", formatProcessorList(busy).c_str(),
        busy.size() == 1 ? "was" : "were", busy.size() == 1 ? "" : "up to ", busiest * 100.0);
    if (conditions.loadAverage1) text += format(" (load average %.2f", *conditions.loadAverage1);
    if (conditions.busyProcessors) {
        // Whichever part comes first opens the parenthesis, and the closing one below depends on
        // the same two values.
        text += format("%s%u of the machine's processors more than half busy",
                       conditions.loadAverage1 ? ", " : " (", *conditions.busyProcessors);
    }
    if (conditions.loadAverage1 || conditions.busyProcessors) text += ")";
    return text +
           "; other work takes turns with the workers, which lowers the score and "
           "spreads it";
}

std::optional<std::string> spreadWarning(const PhaseResult& phase) {
    const Summary s = phase.scores();
    if (!s.coefficientOfVariation || *s.coefficientOfVariation <= kSpreadThreshold) {
        return std::nullopt;
    }
    std::string text = format("the scores spread widely: CV %.1f %% over %zu runs (above %.0f %%)",
                              *s.coefficientOfVariation * 100.0, s.count, kSpreadThreshold * 100.0);
    // The score follows the slowest worker: in the lowest-scoring run, compare it with the
    // mean of all workers.
    const auto lowest =
        std::min_element(phase.runs.begin(), phase.runs.end(),
                         [](const RunResult& a, const RunResult& b) { return a.score < b.score; });
    // The mean is the divisor below, so a run without busy times ends the text here.
    if (lowest == phase.runs.end() || lowest->meanBusySeconds <= 0.0) return text;
    // A maximum of 12 s against a mean of 10 s gives 0.2, over the threshold, and one worker is
    // blamed; 10.5 s gives 0.05, and the text says all were slowed.
    const double excess = lowest->maxBusySeconds / lowest->meanBusySeconds - 1.0;
    text += format(
        "; in run %u (score %.0f) the slowest worker was busy %.2f s against a mean "
        "of %.2f s (+%.0f %%)",
        lowest->number, static_cast<double>(lowest->score), lowest->maxBusySeconds,
        lowest->meanBusySeconds, excess * 100.0);
    if (excess > kSpreadThreshold) {
        text += ": that worker was most likely preempted by other work on its processor";
    } else {
        text += ": all workers were slowed alike, by other load or by a change of clock";
    }
    return text;
}

bool wantsAnotherRun(const std::vector<RunResult>& runs, double elapsedSeconds) {
    // Comes before the time limit, so slow runs still reach the minimum count.
    if (runs.size() < kMinimumRuns) return true;
    if (runs.size() >= kMaximumRuns || elapsedSeconds >= kRepeatSeconds) return false;
    std::vector<double> scores;
    for (const RunResult& run : runs) scores.push_back(run.score);
    const Summary s = summarize(scores);
    // Without a coefficient of variation there is no spread to judge, and the repetition ends.
    return s.coefficientOfVariation && *s.coefficientOfVariation > kSpreadThreshold;
}

}  // namespace quarn::cli
