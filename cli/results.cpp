/*
 * Derives the figures of a benchmark from the runs stored in its phases, and prints and keeps
 * warnings. Nothing is cached: scores() summarizes the runs anew on each call, and scalingRatio
 * and scalingCurve build on its medians. Both depend on the order of the phases, with the single
 * worker's phase first.
 */
#include "cli/results.h"

#include <cstdio>

#include "cli/console/terminal_text.h"
#include "cli/enum_names.h"

namespace quarn::cli {

// Only the printed line goes through terminalLine; the stored warning keeps the text as it was
// given.
void warn(std::vector<Warning>& warnings, const std::string& code, const std::string& text) {
    std::fprintf(stderr, "quarn: warning: %s\n", terminalLine(text).c_str());
    warnings.push_back({code, text});
}

std::string wrongVendorText(const MachineInfo& machine) {
    return "this build of quarn runs only on " + machine.builtForVendor +
           " processors, but this machine's processor is " + machine.vendor;
}

const char* phaseName(Phase phase) {
    static constexpr std::pair<Phase, const char*> kNames[] = {{Phase::main, "main"},
                                                               {Phase::single, "single"},
                                                               {Phase::multi, "multi"},
                                                               {Phase::curve, "curve"}};
    return nameIn(kNames, phase, "main");
}

std::string PhaseResult::name() const {
    if (phase == Phase::curve) return "curve-" + std::to_string(processors.size());
    return phaseName(phase);
}

Summary PhaseResult::scores() const {
    std::vector<double> values;
    for (const RunResult& run : runs) values.push_back(run.score);
    return summarize(values);
}

std::optional<double> Results::scalingRatio() const {
    // The phases are told apart by position, not by their Phase value: the first is the single
    // worker's, the second the one with every chosen processor.
    if (options.mode != Mode::scaling || stopped || phases.size() != 2) return std::nullopt;
    const Summary single = phases[0].scores();
    const Summary multi = phases[1].scores();
    // Medians of 100 and 750 give 7.5. A phase without runs or a single median of zero or less
    // gives no ratio, which also keeps the division below from dividing by zero.
    if (single.count == 0 || multi.count == 0 || single.median <= 0.0) return std::nullopt;
    return multi.median / single.median;
}

std::vector<Results::CurvePoint> Results::scalingCurve() const {
    std::vector<CurvePoint> curve;
    if (options.mode != Mode::scalingCurve || stopped || phases.empty()) return curve;
    const Summary single = phases.front().scores();
    // Without a usable single score there is nothing to compare with, so the whole curve is empty.
    if (single.count == 0 || single.median <= 0.0) return curve;
    for (const PhaseResult& phase : phases) {
        const Summary s = phase.scores();
        // A phase without runs is left out, so the curve can have fewer points than there are
        // phases.
        if (s.count == 0) continue;
        const std::size_t workers = phase.processors.size();
        // With a single median of 100, four workers scoring 360 have an efficiency of 360 / (4 *
        // 100) = 0.9; the single worker's own point is 1.
        curve.push_back(
            {workers, s.median, s.median / (static_cast<double>(workers) * single.median)});
    }
    return curve;
}

std::vector<std::size_t> scalingCurveCounts(std::size_t processors) {
    std::vector<std::size_t> counts;
    // Strictly below, so that the full count is added once: 8 gives 1, 2, 4, 8 and 12 gives 1, 2,
    // 4, 8, 12. Zero processors give an empty list.
    for (std::size_t n = 1; n < processors; n *= 2) counts.push_back(n);
    if (processors > 0) counts.push_back(processors);
    return counts;
}

// Counts runs, not rows: a picture with many wrong rows adds one.
std::size_t Results::mismatchedRuns() const {
    std::size_t count = 0;
    for (const PhaseResult& phase : phases) {
        for (const RunResult& run : phase.runs) count += run.picture.verified() ? 0 : 1;
    }
    return count;
}

// Runs with a wrong picture count here too.
std::size_t Results::completedRuns() const {
    std::size_t count = 0;
    for (const PhaseResult& phase : phases) count += phase.runs.size();
    return count;
}

}  // namespace quarn::cli
