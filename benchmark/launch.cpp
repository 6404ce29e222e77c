#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include "benchmark/quarn_benchmark.h"
#include "benchmark/vendor_check.h"
#include "driver/run_workers.h"
#include "platform/cpu_id.h"
#include "scene/scene.h"
#include "tracer/isa.h"

namespace Native {

namespace {

// Holds a claimed run until Launch ends, however it ends.
class RunClaim {
   public:
    explicit RunClaim(RunControl& runControl) : runControl_(runControl) {}
    RunClaim(const RunClaim&) = delete;
    RunClaim& operator=(const RunClaim&) = delete;
    ~RunClaim() { runControl_.releaseClaim(); }

   private:
    RunControl& runControl_;
};

// The failure of a run in which the system would not create some worker threads.
std::system_error workersNotStarted(const RunTally& tally, std::size_t workerCount) {
    // A system that says nothing about why has most likely run out of threads.
    const int error = tally.startError != 0 ? tally.startError : EAGAIN;
    std::string text = std::to_string(tally.notStarted) + " of " + std::to_string(workerCount) +
                       " worker threads could not be started (";
    text += tally.notStarted == 1 ? "slot " + std::to_string(tally.firstNotStarted)
                                  : "first slot " + std::to_string(tally.firstNotStarted) +
                                        ", last slot " + std::to_string(tally.lastNotStarted);
    text += ")";
    return std::system_error(error, std::generic_category(), text);
}

// The score: an eighth of the camera samples per busy second of the slowest worker.
float scoreOf(double seconds, const BenchmarkSettings& run) {
    const std::int32_t samples = run.height * run.width * run.samplesPerAxis * run.samplesPerAxis;
    return static_cast<float>(1.0 / (seconds / static_cast<double>(samples)) * 0.125);
}

// Refuses a row plan that names a worker slot the run's processor list does not have.
void checkRowPlan(const BenchmarkSettings& run) {
    const auto workers = static_cast<std::int64_t>(run.affinityMasks.size());
    for (std::size_t row = 0; row < run.rowPlan.size(); ++row) {
        if (run.rowPlan[row] >= workers) {
            throw InvalidRunSettings("the row plan gives row " + std::to_string(row) +
                                     " to worker slot " + std::to_string(run.rowPlan[row]) +
                                     ", but the processor list has " + std::to_string(workers) +
                                     (workers == 1 ? " entry" : " entries"));
        }
    }
}

// The form the run renders with.
Isa runIsa(const BenchmarkSettings& run) {
    return run.instructionSet >= 0 ? static_cast<Isa>(run.instructionSet) : activeIsa();
}

}  // namespace

void QuarnBenchmark::recordFailedStart() {
    // Called while an exception is on its way out: one of its own must not replace it.
    try {
        LaunchRecord failed;
        failed.end = LaunchEnd::failed;
        record(std::move(failed));
    } catch (...) {
    }
}

std::unique_ptr<Scene> QuarnBenchmark::prepareRun(BenchmarkSettings& run) {
    try {
        run = settingsForRun();
        checkRowPlan(run);
        return std::make_unique<Scene>(run);
    } catch (...) {
        recordFailedStart();
        throw;
    }
}

void QuarnBenchmark::prepareRowOwners(BenchmarkSettings& run) {
    if (!recordRowOwners.load()) {
        rowOwners.clear();
        run.rowOwners = nullptr;
        return;
    }
    try {
        rowOwners.assign(static_cast<std::size_t>(run.height), -1);
    } catch (...) {
        recordFailedStart();
        throw;
    }
    run.rowOwners = rowOwners.data();
}

std::vector<WorkerRecord> QuarnBenchmark::workerRecords(const RunTally& tally,
                                                        const BenchmarkSettings& run) {
    std::vector<WorkerRecord> workers;
    for (std::size_t i = 0; i < tally.placements.size(); ++i) {
        const WorkerPlacement& p = tally.placements[i];
        const auto slot = static_cast<std::int32_t>(i);
        WorkerRecord worker;
        worker.processor = run.affinityMasks[i];
        worker.group = p.group;
        worker.indexInGroup = p.tried ? p.indexInGroup : run.affinityMasks[i];
        worker.started = runControl->threadStarted(slot);
        worker.busyNs = runControl->threadBusyNs(slot);
        worker.rows = runControl->threadCompletedWorkloads(slot);
        worker.rowsOffProcessor = runControl->threadWorkloadsOffProcessor(slot);
        worker.placedAsAsked = p.asAsked;
        workers.push_back(worker);
    }
    return workers;
}

float QuarnBenchmark::Launch() {
    LaunchRecord launch;
    launch.instructionSet = isaName(activeIsa());
    if (vendorDigest(platform::cpuVendor()) != expectedVendorDigest) {
        launch.end = LaunchEnd::refusedVendor;
        record(std::move(launch));
        return -1.0f;
    }
    // A call from this run's callback on this thread can tell so (see OnOwnRunThread).
    const RunThreadMark mark(runControl.get());

    // The run's own copy: a SetAffinity meanwhile is for the next run.
    BenchmarkSettings run;
    std::unique_ptr<Scene> scene = prepareRun(run);
    // The test for a run in progress and the claim of this one are one locked step, so of
    // two Launch calls that begin together only one gets past here.
    if (!runControl->tryClaimRun()) {
        launch.end = LaunchEnd::refusedRunInProgress;
        record(std::move(launch));
        return -1.0f;
    }
    const RunClaim claim(*runControl);
    launch.instructionSet = isaName(runIsa(run));
    // Sized here, before any worker starts, so the workers only store into it.
    prepareRowOwners(run);

    RunTally tally;
    double seconds = 0.0;
    try {
        seconds = runWorkers(image, *scene, run, *runControl, currentSink(), &tally);
    } catch (...) {
        // The previous launch's record stays until this one ends; this one ended here.
        recordFailedStart();
        throw;
    }
    scene.reset();
    // The workers as the run left them; a failure below replaces only how it ended.
    launch.workers = workerRecords(tally, run);
    record(launch);
    // The run has ended cleanly by now, whatever went wrong in it.
    if (const std::exception_ptr failure = runControl->takeFailure())
        std::rethrow_exception(failure);
    if (tally.notStarted > 0) throw workersNotStarted(tally, run.affinityMasks.size());
    if (tally.gaveUp || runControl->isStopRequested()) {
        launch.end = tally.gaveUp ? LaunchEnd::gaveUp : LaunchEnd::stopped;
        launch.message = tally.gaveUpReason;
        record(std::move(launch));
        return -1.0f;
    }

    const float score = scoreOf(seconds, run);
    launch.end = LaunchEnd::completed;
    launch.score = score;
    record(std::move(launch));
    // Where events go now, which need not be where the run reported to.
    if (const EventSink now = currentSink()) now(PROGRESS_EVENT, 100, nullptr);
    return score;
}

}  // namespace Native
