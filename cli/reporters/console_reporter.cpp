// The text for people on standard output: the header, a line per run, the results.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/console/console_report.h"
#include "cli/console/progress.h"
#include "cli/modes/stress_report.h"
#include "cli/reporters/reporter.h"
#include "cli/system/identity.h"
#include "cli/system/topology.h"

namespace quarn::cli {

namespace {

// Flushed on every call, since a redirected standard output is otherwise buffered in blocks and
// the line for a run would show up long after the run. A failed write is not looked at here: the
// stream's error flag stays set, and Publisher::finish reads it with ferror.
void print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Neither earlyFailure nor finish is overridden, so a failure before any run prints nothing here
// and the exit status passes through unchanged.
class ConsoleReporter final : public Reporter {
   public:
    void benchmarkBegins(const MachineInfo& machine,
                         const std::vector<PhaseResult>& phases) override {
        print(headerText(machine, phases) + "\n");
    }
    void benchmarkRun(const Results& results, const PhaseResult& phase,
                      const RunResult& run) override {
        // A single run has no line of its own: the results tell it.
        const Options& options = results.options;
        // An unset run count reads as 0 and so gets its lines. One run with a minimum duration of
        // 10 seconds gets them too; only one run with no minimum duration stays silent.
        if (options.runs.value_or(0) != 1 || options.minDurationSeconds > 0.0) {
            print(runLineText(phase, run));
        }
    }
    void benchmarkEnds(const Results& results, bool completed) override {
        if (!completed || results.stopped) return;
        std::string text = resultsText(results);
        // The path is dereferenced without a test, so imageWritten may be true only when
        // options.image is set.
        if (results.imageWritten) {
            text += "picture written to " + results.options.image->string() + "\n";
        }
        print(text);
    }

    void stressBegins(const StressStart& start) override {
        const std::size_t n = start.processors;
        print("stability test: " + formatClock(start.durationSeconds) + " on " + std::to_string(n) +
              (n == 1 ? " processor" : " processors") + " at full load, instruction set " +
              start.machine.instructionSet + ", scene variant " +
              std::to_string(start.machine.sceneVariant) +
              ";\nevery row of every run is checked (a run still going when the time is up is "
              "finished first)\n" +
              identityText(start.machine.identity) + "\n\n");
    }
    void stressRun(const StressRunDone& done) override {
        std::string line = stressRunText(done.run, done.pictureHeight);
        // Inserted before the last character, so whatever ends the line still ends it. The line
        // must not be empty: size() - 1 would wrap round and insert would throw.
        line.insert(line.size() - 1,
                    "; test " + stressProgressText(done.elapsedSeconds, done.durationSeconds));
        print(line);
    }
    // Printed however the test ended, whereas benchmarkEnds drops the results of a stopped or
    // failed benchmark.
    void stressEnds(const StressResults& results, const MachineInfo&) override {
        print(stressSummaryText(results));
    }

    void processorList(const MachineInfo&, const Topology& topology) override {
        print(topologyText(topology));
    }
};

}  // namespace

std::unique_ptr<Reporter> makeConsoleReporter() { return std::make_unique<ConsoleReporter>(); }

}  // namespace quarn::cli
