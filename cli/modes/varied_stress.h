#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "cli/modes/stress_runs.h"
#include "cli/options.h"
#include "cli/results.h"

namespace quarn::cli {

class BenchmarkSession;
class ProgressDisplay;
class Reporter;

// The stability test over scene variants (--variants). Run k renders variant
// variantOf(seed, k) twice: first with the workers sharing the rows, noting which rendered
// each, then with a row plan that gives every row to another processor than the first time
// (secondRenderPlan), and compares the two pictures row by row. A row that
// differs is rendered again, by a third processor (thirdSlot) or, with two
// processors, in another instruction-set form on both, and the renders vote: the processor
// whose render is outvoted computed wrongly and is named as in the pinned test; a row without
// a majority names the processors that disagree, and the test is not stable. With one
// processor the second render runs in another form on that processor, a weaker check.
// The renders take turns on `session` and `spare` and overlap as the pinned test's runs do:
// each begins as the one before has rendered its rows, the first render of the next run
// between a run's two, so that the processors are kept busy while a picture is compared.
// The seed is options.replaySeed, else drawn at random; results.crossCheck holds it.
std::unique_ptr<StressRuns> makeVariedRuns(const Options& options, const RunStart& start,
                                           const std::vector<std::uint64_t>& processors,
                                           BenchmarkSession& session, BenchmarkSession& spare,
                                           ProgressDisplay& progress, Reporter& reporter,
                                           const std::atomic<bool>& interrupted);

}  // namespace quarn::cli
