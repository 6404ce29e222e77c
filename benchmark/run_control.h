#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "benchmark/image.h"

namespace Native {

class Scene;

// One band of image rows: a plain value that the work stack copies without looking into it.
struct WorkItem {
    RgbImage* image = nullptr;  // carried along, not read by the worker
    const Scene* scene = nullptr;
    const BenchmarkSettings* settings = nullptr;
    unsigned char* firstPixel = nullptr;  // first byte of row firstRow
    std::int32_t rowStride = 0;           // bytes from one row to the next
    std::int32_t firstRow = 0;
    std::int32_t endRow = 0;  // the row after the band's last row
};

// One worker's timing and count. Record i is written only by worker i, under the mutex.
struct ThreadStats {
    std::int64_t startNs = 0;
    std::int64_t busyNs = 0;
    std::int32_t completedWorkloads = 0;
    // Work items finished while the worker was not on its processor (the system moved it).
    std::int32_t workloadsOffProcessor = 0;
    bool started = false;    // the slot's thread was created (set by the driver before it runs)
    std::thread::id thread;  // the slot's thread while it runs the worker; none otherwise
};

// The state through which the threads of a run coordinate. Every operation holds the one
// mutex for its whole body and never calls out while holding it; a failing lock throws
// std::system_error, a failing allocation std::bad_alloc. Any thread may call any
// operation; indices i are worker numbers of the current run and are not checked.
class RunControl {
   public:
    using Clock = std::int64_t (*)();
    // clock: nanoseconds of a monotonic clock; replaceable so tests can control busy times.
    explicit RunControl(Clock clock = nullptr);
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;
    virtual ~RunControl() = default;

    // Empty stack, idle, not stopped, counters 0, no failure.
    void reset();
    void pushWork(const WorkItem& item);
    // Reorders the stack reproducibly from seed; the item left last is popped first.
    void shuffleWork(std::uint32_t seed);
    // Fixes totalItems, zeroes completedItems, marks the run as running and replaces the
    // statistics by threadCount all-zero records.
    void beginRun(std::int32_t threadCount);
    // Moves every item of the stack, in its order, onto the own stack of the worker slot that
    // owners[item.firstRow] names (owners has an entry per row, each -1 or a slot below
    // threadCount); an item of a row owned by -1 is dropped. From then until the next reset
    // each worker takes only its own items (popWork(i, ...)). Call before beginRun.
    void planWork(const std::vector<std::int32_t>& owners, std::int32_t threadCount);
    // Takes the top item of the shared stack; false (and nothing changed) when it is empty.
    bool popWork(WorkItem& out);
    // Takes worker i's next item: the top of its own stack when the work was planned, else
    // of the shared stack; false when there is none.
    bool popWork(std::int32_t i, WorkItem& out);
    // Drops the items planned for worker i (whose thread could not be started) and takes
    // them out of totalItems, so that the run can end without them; returns how many.
    std::int32_t dropPlannedWork(std::int32_t i);
    bool isStopRequested();
    void beginThreadWork(std::int32_t i);
    void endThreadWork(std::int32_t i);
    void incrementCompleted();
    std::int32_t getTotalItems();
    std::int32_t getCompletedItems();
    // Empties every stack and sets the stop flag; cleared again only by reset.
    void requestStop();
    // Waits until a stop is requested or `milliseconds` have passed, whichever comes first;
    // true when a stop was requested. A pause that must end at a stop waits here.
    bool waitForStop(std::uint32_t milliseconds);
    bool isRunning();
    void endRun();
    std::int32_t threadCompletedWorkloads(std::int32_t i);
    // Worker i counts work items it finished on another processor than its own.
    void addWorkloadsOffProcessor(std::int32_t i, std::int32_t count);
    std::int32_t threadWorkloadsOffProcessor(std::int32_t i);
    double threadBusySeconds(std::int32_t i);
    std::int64_t threadBusyNs(std::int32_t i);
    // The largest busyNs in seconds; 0.0 without records.
    double maxBusySeconds();
    // Marks slot i as having a thread; false for a slot whose thread could not be created (or
    // was never tried because the run was stopped first). threadStarted is false for a slot
    // the last run did not have.
    void markThreadStarted(std::int32_t i);
    bool threadStarted(std::int32_t i);
    std::int32_t threadCount();
    // Worker i notes the calling thread as its own until it leaves, so that isWorkerThread can
    // tell a call from inside the run's callback. An identity, not a thread-local variable:
    // a worker thread then needs no memory of its own beyond its stack.
    void enterWorkerThread(std::int32_t i);
    void leaveWorkerThread(std::int32_t i);
    bool isWorkerThread();

    // Notes the first failure of a run that is not the driver's own (a host callback that
    // threw on a worker thread) and stops the run; later ones are dropped. takeFailure hands
    // the noted failure over (null when none) and forgets it.
    void failRun(std::exception_ptr failure);
    std::exception_ptr takeFailure();
    bool hasFailure();

    // Claims the run if none is in progress: the test and the claim are one locked step,
    // so of two callers racing here only one gets true.
    bool tryClaimRun();
    // Gives a claim back that never reached beginRun.
    void releaseClaim();

   private:
    // Empties the shared stack and every planned one; the caller holds the mutex.
    void dropAllWorkLocked();

    std::vector<WorkItem> workStack_;
    // One stack per worker slot once planWork has run; empty otherwise.
    std::vector<std::vector<WorkItem>> plannedStacks_;
    bool planned_ = false;
    std::mutex mutex_;
    std::condition_variable stopChanged_;  // notified when a stop is requested
    bool running_ = false;
    bool stopRequested_ = false;
    std::int32_t totalItems_ = 0;
    std::int32_t completedItems_ = 0;
    std::vector<ThreadStats> threadStats_;
    bool claimed_ = false;
    std::exception_ptr failure_;
    Clock clock_;
};

// Marks the calling thread, while the mark lives, as the thread inside Launch of a run of
// `runControl`, so that a host call made from inside that run's callback can be told apart
// from one made on any other thread (workers are known by RunControl::isWorkerThread).
class RunThreadMark {
   public:
    explicit RunThreadMark(const RunControl* runControl);
    RunThreadMark(const RunThreadMark&) = delete;
    RunThreadMark& operator=(const RunThreadMark&) = delete;
    ~RunThreadMark();
    // True on a thread marked for `runControl` and on the workers of its run.
    static bool onRunThread(RunControl* runControl);

   private:
    const RunControl* previous_;
};

// The swap partner draw of shuffleWork: uniform over 0 .. n-1 by rejection, exactly as the
// shuffle needs it to reproduce its order. Exposed for tests.
template <typename Generator>
std::uint32_t drawBelow(Generator& generator, std::uint32_t n) {
    constexpr std::uint32_t kMax = 0xFFFFFFFFu;
    for (;;) {
        const std::uint32_t x = static_cast<std::uint32_t>(generator());
        // Reject the top partial copy of 0 .. n-1 so every residue is equally likely,
        // unless the range divides evenly.
        if (x / n >= kMax / n && kMax % n != n - 1) continue;
        return x % n;
    }
}

}  // namespace Native
