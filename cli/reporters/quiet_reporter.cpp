// --quiet: the score alone (the stability test's verdict), and a wrong picture on standard
// error.
#include <cstdio>
#include <memory>

#include "cli/modes/picture_check.h"
#include "cli/modes/stress_report.h"
#include "cli/reporters/reporter.h"

namespace quarn::cli {

namespace {

class QuietReporter final : public Reporter {
   public:
    void benchmarkEnds(const Results& results, bool completed) override {
        if (!completed || results.stopped) return;
        // One line per phase in the order of the phases, the median rounded to a whole number:
        // 1234.6 prints as 1235.
        for (const PhaseResult& phase : results.phases) {
            std::printf("%.0f\n", phase.scores().median);
        }
        // A wrong picture does not hold back the scores above; each such run adds its own line on
        // standard error. The scores are not flushed here but in Publisher::finish.
        for (const PhaseResult& phase : results.phases) {
            for (const RunResult& run : phase.runs) {
                if (!run.picture.verified()) {
                    std::fprintf(stderr, "quarn: %s\n", verdictText(run.picture).c_str());
                }
            }
        }
    }
    // The verdict is printed for an interrupted or failed test as well.
    void stressEnds(const StressResults& results, const MachineInfo&) override {
        std::puts(stressVerdict(results).c_str());
        std::fflush(stdout);
    }
};

}  // namespace

std::unique_ptr<Reporter> makeQuietReporter() { return std::make_unique<QuietReporter>(); }

}  // namespace quarn::cli
