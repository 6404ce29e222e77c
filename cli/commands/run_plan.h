#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/results.h"
#include "cli/system/topology.h"

// What the modes of the run do before and around running: the machine described, the
// processors chosen, the conditions read, the interrupt watched.
namespace quarn::cli {

class BenchmarkSession;
class ProgressDisplay;
class Reporter;

// The library's processors, placed on the system's.
Topology readTopology();
// The machine as the result documents describe it.
MachineInfo describeMachine(const Topology& topology);

// A refused command line of the mode `mode` (its message on standard error already), told
// to the reporters: the failure document of --json and --output. Returns `status`.
int refusedRun(Reporter& reporter, const char* mode, const std::string& error, int status);

// A mode's run once its processors are chosen and the interrupt is watched. `spare` is a
// second benchmark object for a mode that asked for one, null otherwise.
struct PlannedRun {
    const Options& options;
    const RunStart& start;
    const std::vector<std::uint64_t>& processors;
    BenchmarkSession& session;
    BenchmarkSession* spare;
    ProgressDisplay& progress;
    Reporter& reporter;
    const std::atomic<bool>& interrupted;
    const std::function<int()>& interruptStatus;
};

// Chooses the processors, reads the conditions and runs `body` with them, Ctrl-C stopping
// it; tells `reporter` a failure before that (a selection that cannot be had, another
// vendor's processor, the picture and a report file named the same). Returns the exit status.
int runPlannedMode(const Options& options, const Reporting& reporting, Reporter& reporter,
                   bool spareSession, int (*body)(const PlannedRun& run));

// The benchmark's phases as the options ask (one, or those of scaling), each run until done.
int runBenchmarkPhases(const Options& options, const Reporting& reporting, Reporter& reporter);

}  // namespace quarn::cli
