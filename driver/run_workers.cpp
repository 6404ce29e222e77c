#include "driver/run_workers.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/processor_placement.h"
#include "driver/run_report.h"
#include "driver/thread_start.h"
#include "driver/work_bands.h"
#include "driver/worker.h"
#include "platform/threads.h"

namespace Native {

namespace {

constexpr std::uint32_t kPollMilliseconds = 500;
constexpr std::uint32_t kWorkerWaitMilliseconds = 5000;

// The handles of the workers started so far. Whatever way runWorkers leaves, no worker
// outlives it: unless the run was finished normally, the workers are stopped, waited for and
// the run is ended.
class StartedWorkers {
   public:
    StartedWorkers(RunControl& runControl, std::size_t capacity) : runControl_(runControl) {
        // Reserved before any worker starts, so that recording a handle cannot fail.
        handles_.reserve(capacity);
    }
    StartedWorkers(const StartedWorkers&) = delete;
    StartedWorkers& operator=(const StartedWorkers&) = delete;
    ~StartedWorkers() {
        if (!ended_) abandon();
    }

    void add(platform::ThreadHandle handle) { handles_.push_back(handle); }

    // Waits for every worker and closes its handle. A worker may still be inside its band
    // when the first wait runs out; it would go on using the scene, so it is waited for
    // without a limit then.
    void waitForAll() {
        for (platform::ThreadHandle handle : handles_) {
            if (!platform::waitForThread(handle, kWorkerWaitMilliseconds)) {
                platform::waitForThread(handle, platform::kWaitForever);
            }
            platform::closeThreadHandle(handle);
        }
        handles_.clear();
    }

    void endRun() {
        runControl_.endRun();
        ended_ = true;
    }

    // Gives the run up: stop, wait for the started workers, end the run.
    void abandon() {
        runControl_.requestStop();
        waitForAll();
        endRun();
    }

   private:
    RunControl& runControl_;
    std::vector<platform::ThreadHandle> handles_;
    bool ended_ = false;
};

std::string invalidEntryMessage(const CoreResolution& where) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "Core index " << where.processor << " resolved to invalid group index " << where.group;
    return text.str();
}

void waitUntilDoneOrStopped(RunControl& runControl) {
    for (;;) {
        const std::int32_t completed = runControl.getCompletedItems();
        if (completed == runControl.getTotalItems()) return;
        if (runControl.waitForStop(kPollMilliseconds)) return;
    }
}

}  // namespace

double runWorkers(RgbImage& image, const Scene& scene, const BenchmarkSettings& settings,
                  RunControl& runControl, EventSink callback, RunTally* tallyOut) {
    runControl.reset();
    image.resize(static_cast<std::uint64_t>(static_cast<std::int64_t>(settings.width)),
                 static_cast<std::uint64_t>(static_cast<std::int64_t>(settings.height)));
    cutBands(image, scene, settings, runControl);
    runControl.shuffleWork(settings.seed);
    const std::vector<std::uint64_t>& entries = settings.affinityMasks;
    const auto workerCount = static_cast<std::int32_t>(entries.size());
    // Planned rows keep the shuffled order within each worker's own stack.
    if (!settings.rowPlan.empty()) runControl.planWork(settings.rowPlan, workerCount);
    std::mutex callbackLock;
    const GroupTable groups = readGroupTable();
    // Declared after callbackLock, so that on every way out the workers are gone before the
    // lock they share is.
    StartedWorkers workers(runControl, entries.size());
    runControl.beginRun(workerCount);

    RunTally ignored;
    RunTally& tally = tallyOut != nullptr ? *tallyOut : ignored;
    tally = RunTally{};
    tally.placements.assign(entries.size(), WorkerPlacement{});
    // Given up for its own reason: the workers that could not start are moot.
    const auto giveUp = [&](std::string reason) {
        tally = RunTally{};
        tally.gaveUp = true;
        tally.gaveUpReason = std::move(reason);
    };
    std::int32_t started = 0;
    for (std::int32_t i = 0; i < workerCount; ++i) {
        // After a stop nobody waits for more workers: with a long list, creating the rest
        // would keep Launch from returning for seconds.
        if (runControl.isStopRequested()) break;
        const std::uint64_t entry = entries[static_cast<std::size_t>(i)];
        const CoreResolution where = resolveCoreIndex(groups, entry);
        if (!where.valid) {
            const std::string text = invalidEntryMessage(where);
            // The workers are stopped and gone before the line is sent, so it is the run's
            // last event; the lock is the one every event of a running run is sent under.
            workers.abandon();
            if (callback) {
                const std::lock_guard<std::mutex> lock(callbackLock);
                callback(LOG_MESSAGE, 0, text.c_str());
            }
            giveUp(text);
            return 0.0;
        }
        WorkerPlacement& placement = tally.placements[static_cast<std::size_t>(i)];
        placement.entry = entry;
        placement.group = where.group;
        placement.indexInGroup = where.processor;
        placement.tried = true;
        const platform::GroupAffinity affinity = groupAffinityOf(where);
        ThreadStart* start =
            newThreadStart({i, affinity.mask, &runControl, callback, &callbackLock});
        if (!start) {
            workers.abandon();
            giveUp("no memory for the start record of worker " + std::to_string(i));
            return 0.0;
        }
        errno = 0;
        const platform::ThreadHandle handle =
            platform::beginThreadSuspended(&workerThreadMain, start);
        if (!handle) {
            // No thread took the record over; the slot keeps its zero statistics, and the rows
            // planned for it stay unrendered.
            const int error = errno;
            deleteThreadStart(start);
            runControl.dropPlannedWork(i);
            if (tally.notStarted++ == 0) {
                tally.startError = error;
                tally.firstNotStarted = i;
            }
            tally.lastNotStarted = i;
            continue;
        }
        runControl.markThreadStarted(i);
        placement.accepted = platform::setThreadGroupAffinity(handle, affinity);
        const std::uint32_t groupSize =
            where.group < GroupTable::kMaxGroups ? groups.processorCount[where.group] : 0;
        placement.asAsked =
            placement.accepted && where.processor < 64 && where.processor < groupSize;
        workers.add(handle);
        platform::resumeThread(handle);
        ++started;
    }

    // Without a single worker the work would never be done: only an empty list, which
    // starts none on purpose, waits for a stop.
    if (started > 0 || workerCount == 0) waitUntilDoneOrStopped(runControl);
    workers.waitForAll();
    workers.endRun();
    // The exception stays noted for the caller; the callback that threw gets no report.
    if (callback && !runControl.hasFailure()) {
        sendRunReport(runControl, workerCount, callback, settings.sceneVariant);
    }
    return runControl.maxBusySeconds();
}

}  // namespace Native
