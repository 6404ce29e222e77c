#include "cli/results.h"

namespace quarn::cli {

const char* phaseName(Phase phase) {
    switch (phase) {
        case Phase::single:
            return "single";
        case Phase::multi:
            return "multi";
        case Phase::main:
            break;
    }
    return "main";
}

Summary PhaseResult::scores() const {
    std::vector<double> values;
    for (const RunResult& run : runs) values.push_back(run.score);
    return summarize(values);
}

std::optional<double> Results::scalingRatio() const {
    if (!options.scaling || stopped || phases.size() != 2) return std::nullopt;
    const Summary single = phases[0].scores();
    const Summary multi = phases[1].scores();
    if (single.count == 0 || multi.count == 0 || single.median <= 0.0) return std::nullopt;
    return multi.median / single.median;
}

std::size_t Results::mismatchedRuns() const {
    std::size_t count = 0;
    for (const PhaseResult& phase : phases) {
        for (const RunResult& run : phase.runs) count += run.picture.verified() ? 0 : 1;
    }
    return count;
}

std::size_t Results::completedRuns() const {
    std::size_t count = 0;
    for (const PhaseResult& phase : phases) count += phase.runs.size();
    return count;
}

}  // namespace quarn::cli
