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

// The phases the options ask for on `processors`: one worker and then all (--scaling), the
// first 1, 2, 4, ... of them (--scaling-curve), or all of them at once.
std::vector<PhaseResult> benchmarkPhases(const Options& options,
                                         const std::vector<std::uint64_t>& processors);

// The benchmark: runs every phase as often as the options ask (a number of runs, a minimum
// time, or until the median is stable), until done or interrupted, then writes the picture
// when asked for. Tells `reporter` the header, each run and the results (also of a failure)
// and returns the exit status; `interruptStatus` gives the status for an interrupted run.
int runBenchmark(const Options& options, const RunStart& start, std::vector<PhaseResult> phases,
                 BenchmarkSession& session, ProgressDisplay& progress, Reporter& reporter,
                 const std::atomic<bool>& interrupted, const std::function<int()>& interruptStatus);

}  // namespace quarn::cli
