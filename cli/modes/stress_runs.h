#pragma once

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/modes/benchmark_session.h"
#include "cli/options.h"
#include "cli/results.h"

namespace quarn::cli {

class ProgressDisplay;
class Reporter;
struct StressResults;

// A run going on on a thread of its own, so that the next one can begin while the library
// notices the end of this one.
class RunInFlight {
   public:
    // `here`: run on this thread, before the constructor returns.
    RunInFlight(BenchmarkSession& session, const std::vector<std::uint64_t>& processors,
                ProgressDisplay& progress, const std::atomic<bool>& interrupted, bool here)
        : session_(session), overlapped_(!here) {
        session.expectRun();
        if (here) {
            outcome_ = session.run(processors, progress, interrupted);
            done_ = true;
            return;
        }
        try {
            thread_ = std::thread([this, &session, &processors, &progress, &interrupted] {
                outcome_ = session.run(processors, progress, interrupted);
                done_ = true;
            });
        } catch (const std::system_error&) {
            // No thread to be had (a limit on threads): the run goes on here, without overlap.
            outcome_ = session.run(processors, progress, interrupted);
            done_ = true;
        }
    }
    ~RunInFlight() {
        if (thread_.joinable()) {
            session_.stop();
            thread_.join();
        }
    }
    RunInFlight(const RunInFlight&) = delete;
    RunInFlight& operator=(const RunInFlight&) = delete;

    BenchmarkSession& session() { return session_; }
    // The run was begun before the one before it had ended (on a thread of its own, or here
    // when no thread was to be had).
    bool overlapped() const { return overlapped_; }
    // The run is over: outcome() does not block.
    bool done() const { return done_.load(); }
    // Blocks until the run is over.
    const LaunchOutcome& outcome() {
        if (thread_.joinable()) thread_.join();
        return outcome_;
    }

   private:
    BenchmarkSession& session_;
    LaunchOutcome outcome_;
    std::thread thread_;
    bool overlapped_;
    std::atomic<bool> done_{false};
};

using Clock = std::chrono::steady_clock;

// When each run began and when its rows were all done: the time between one run's last row
// and the next run's start (and after the last run's) loads no processor by design, and is
// left out of the processor use.
using RunTimes = std::vector<std::pair<Clock::time_point, Clock::time_point>>;

// The runs of a stability test: the pinned picture's (stress_mode.cpp) or the scene variants'
// (varied_stress.cpp).
class StressRuns {
   public:
    virtual ~StressRuns() = default;
    // Runs until the time is up, a stop, a failure or (with --stop-on-error) a wrong row,
    // adding each run to `results`; returns the status of a failure, else success.
    virtual int run(StressResults& results) = 0;
    virtual double elapsed() const = 0;
    virtual const RunTimes& runTimes() const = 0;
};

// The stability test's setting of a benchmark object (`on`): every row's worker noted and no
// pause between rows, so that every chosen processor is kept fully busy; or back to the
// benchmark's own.
inline void setStressLoad(BenchmarkSession& session, bool on) {
    session.recordRowOwners(on);
    session.setRowPause(on ? 0 : 50);
}

// What every form of the stability test's runs works with, and its clock.
class StressLoopBase : public StressRuns {
   public:
    double elapsed() const override {
        return std::chrono::duration<double>(Clock::now() - begun_).count();
    }
    const RunTimes& runTimes() const override { return runTimes_; }

    // `session` and `spare`: the two benchmark objects the runs take turns on.
    StressLoopBase(const Options& options, const RunStart& start,
                   const std::vector<std::uint64_t>& processors, BenchmarkSession& session,
                   BenchmarkSession& spare, ProgressDisplay& progress, Reporter& reporter,
                   const std::atomic<bool>& interrupted)
        : options_(options),
          start_(start),
          processors_(processors),
          pair_{&session, &spare},
          progress_(progress),
          reporter_(reporter),
          interrupted_(interrupted),
          duration_(options.stressSeconds.value_or(0.0)) {}

   protected:
    const Options& options_;
    const RunStart& start_;
    const std::vector<std::uint64_t>& processors_;
    BenchmarkSession* const pair_[2];
    ProgressDisplay& progress_;
    Reporter& reporter_;
    const std::atomic<bool>& interrupted_;
    const double duration_;
    Clock::time_point begun_ = Clock::now();
    // Runs overlap until the system cannot start the workers of two runs at once (a limit on
    // threads that a single run fits under): from then on each run begins after the last.
    bool overlap_ = true;
    RunTimes runTimes_;
};

// A run that did not complete: said on standard error and kept in `results`. Returns whether
// its rows still count (the workers that did start rendered the whole picture).
bool recordRunFailure(StressResults& results, const LaunchOutcome& outcome,
                      const std::vector<std::uint64_t>& processors);

}  // namespace quarn::cli
