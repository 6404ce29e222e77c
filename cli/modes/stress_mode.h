#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "cli/options.h"
#include "cli/results.h"

namespace quarn::cli {

class BenchmarkSession;
class ProgressDisplay;
class Reporter;

// The stability test of --stress: runs the benchmark on `processors` again and again until
// options.stressSeconds are over (a run in progress then is finished), Ctrl-C (the run in
// progress is dropped) or, with --stop-on-error, the first wrong row. Every row of every
// finished run is checked and a wrong one reported at once with its worker and processor.
// The workers take no pause between rows, and the runs alternate between `session` and
// `spare` so that one begins while the library notices the end of the other: every chosen
// processor is kept fully loaded. The
// clocks and the temperature are sampled as each run ends.
// Tells `reporter` the header, each run and the results, and returns the exit status;
// `interruptStatus` gives the status for an interrupted test without wrong rows.
int runStress(const Options& options, const RunStart& start,
              const std::vector<std::uint64_t>& processors, BenchmarkSession& session,
              BenchmarkSession& spare, ProgressDisplay& progress, Reporter& reporter,
              const std::atomic<bool>& interrupted, const std::function<int()>& interruptStatus);

}  // namespace quarn::cli
