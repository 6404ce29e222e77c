#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/results.h"
#include "cli/system/run_conditions.h"

namespace quarn::cli {

class Topology;
struct StressResults;
struct StressRun;

// The stability test as it begins.
struct StressStart {
    const MachineInfo& machine;
    double durationSeconds = 0.0;
    std::size_t processors = 0;
};

// One finished run of the stability test, and how far the test is.
struct StressRunDone {
    const StressRun& run;
    std::uint64_t pictureHeight = 0;
    double elapsedSeconds = 0.0;
    double durationSeconds = 0.0;
};

// A command that failed before it had anything else to say; its message is on standard
// error already.
struct EarlyFailure {
    const char* mode;  // the document's mode: "benchmark", "stress" or "list-cpus"
    const MachineInfo& machine;
    const std::optional<RunConditions>& conditions;
    const std::string& error;
    int exitStatus;
};

// One output format. The modes tell it the results as they come; each reporter writes what
// its format shows of them and ignores the rest. Reporters are chosen from the command line
// (cli/reporters/formats.cpp) and fed through the Publisher; the main thread only.
class Reporter {
   public:
    virtual ~Reporter() = default;

    // The benchmark and its scaling forms: the header before the first run, each run as it
    // ends, and the results (`completed`: the runs ended as planned or were stopped; false
    // for a run that failed, whose error the results hold).
    virtual void benchmarkBegins(const MachineInfo&, const std::vector<PhaseResult>&) {}
    virtual void benchmarkRun(const Results&, const PhaseResult&, const RunResult&) {}
    virtual void benchmarkEnds(const Results&, bool /*completed*/) {}

    // The stability test: its header, each finished run, the results.
    virtual void stressBegins(const StressStart&) {}
    virtual void stressRun(const StressRunDone&) {}
    virtual void stressEnds(const StressResults&, const MachineInfo&) {}

    // The processors of list-cpus.
    virtual void processorList(const MachineInfo&, const Topology&) {}

    // A failure before any run (a refused command line included).
    virtual void earlyFailure(const EarlyFailure&) {}

    // The last word, once the status the process returns is known (standard output is
    // flushed already): a reporter of a file writes it now. `error` is why the status
    // changed since the results, if it did. Returns the status, or a failure of its own.
    virtual int finish(int status, const std::string& /*error*/) { return status; }
};

}  // namespace quarn::cli
