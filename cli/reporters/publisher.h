#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/reporters/reporter.h"

namespace quarn::cli {

// Where the results go: every reporter the command line chose (cli/reporters/formats.h)
// hears each of them, so that --json --quiet or --json --output FILE is a list of reporters
// and no special case. Its finish settles the exit status. The main thread only.
class Publisher final : public Reporter {
   public:
    void add(std::vector<std::unique_ptr<Reporter>> reporters);

    void benchmarkBegins(const MachineInfo& machine,
                         const std::vector<PhaseResult>& phases) override;
    void benchmarkRun(const Results& results, const PhaseResult& phase,
                      const RunResult& run) override;
    void benchmarkEnds(const Results& results, bool completed) override;
    void stressBegins(const StressStart& start) override;
    void stressRun(const StressRunDone& done) override;
    void stressEnds(const StressResults& results, const MachineInfo& machine) override;
    void processorList(const MachineInfo& machine, const Topology& topology) override;
    void earlyFailure(const EarlyFailure& failure) override;

    // The command's last word: flushes standard output (output that never arrived, for a full
    // disk or a closed pipe, is a failure, and `error` then names it), then lets every
    // reporter finish: the files of --output and the like are written now, with the status
    // the process returns, while standard output is still open (--output /dev/stdout).
    // Returns the exit status.
    int finish(int status, const std::string& error) override;
    // Closes standard output, which may still lose what it was given (a file system that
    // writes only on close): a failure as well. After finish; returns the exit status.
    int closeStandardOutput(int status) const;

   private:
    std::vector<std::unique_ptr<Reporter>> reporters_;
    bool outputFailed_ = false;
};

}  // namespace quarn::cli
