#include "driver/worker.h"

#ifdef QUARN_FAULT_INJECTION
#include <cstdio>
#include <cstdlib>
#endif

#include <exception>

#include "driver/thread_start.h"
#include "platform/threads.h"
#include "tracer/render_band.h"

namespace Native {

namespace {

// One band's progress event. callbackLock makes the workers' events one at a time, and since
// the count is read under it the percentages reach the host in non-decreasing order; the
// run control's mutex is taken inside it, never the other way round.
void reportProgress(RunControl& runControl, const EventSink& callback, std::mutex& callbackLock) {
    const std::lock_guard<std::mutex> lock(callbackLock);
    // A callback that threw has given up on the run: it hears no more of it.
    if (runControl.hasFailure()) return;
    // An exception must not end this thread (nor the process): it stops the run and goes to
    // the thread inside Launch, which hands it to the host.
    try {
        const std::int32_t total = runControl.getTotalItems();
        const std::int32_t done = runControl.getCompletedItems();
        callback(PROGRESS_EVENT, done * 100 / total, nullptr);
    } catch (...) {
        runControl.failRun(std::current_exception());
    }
}

}  // namespace

#ifdef QUARN_FAULT_INJECTION
namespace {

// Test builds only: QUARN_TEST_FAULT_WORKER=N makes worker slot N flip the lowest bit of the
// first byte of the first row it renders in each run, as a machine that computes wrongly
// would, and say so on standard error.
void injectFault(std::int32_t threadIndex, const WorkItem& item, bool& done) {
    const char* text = std::getenv("QUARN_TEST_FAULT_WORKER");
    if (done || text == nullptr || std::atoi(text) != threadIndex) return;
    done = true;
    item.firstPixel[0] = static_cast<unsigned char>(item.firstPixel[0] ^ 1u);
    std::fprintf(stderr, "test fault: flipped a bit of row %d on worker %d\n",
                 static_cast<int>(item.firstRow), static_cast<int>(threadIndex));
}

}  // namespace

// The operand faults of the test variant's kernels (tests/faults/operand_fault.cpp), armed on
// the fault worker's thread alone.
namespace faults {
void enterWorker(std::int32_t threadIndex);
void enterRow(std::int32_t row);
void leaveWorker();
}  // namespace faults
#endif

std::uint32_t workerThreadMain(void* start) {
    ThreadStart* record = static_cast<ThreadStart*>(start);
    const ThreadStart values = *record;
    deleteThreadStart(record);
    workerLoop(values.threadIndex, values.affinityMask, values.runControl, values.callback,
               values.callbackLock);
    return 0;
}

void workerLoop(std::int32_t threadIndex, std::uint64_t affinityMask, RunControl* runControl,
                EventSink callback, std::mutex* callbackLock) {
    // The driver placed the thread on this processor before it first ran. Pinned to one
    // processor, the thread runs there from now on unless the system moves it (a process
    // moved into a smaller set of processors): every row finished elsewhere is counted, so
    // that a result never passes for one measured on the processor asked for. A pin that
    // fails means the processor is no longer the thread's to run on.
    const bool pinned = platform::pinCurrentThread(affinityMask);
    const std::int64_t home = pinned ? platform::currentProcessorId() : -1;
    std::int32_t offProcessor = 0;
    runControl->enterWorkerThread(threadIndex);
    WorkItem item;
#ifdef QUARN_FAULT_INJECTION
    bool faultDone = false;
    faults::enterWorker(threadIndex);
#endif
    // A stop empties the stack, so an empty stack ends the worker in both cases; an item
    // taken just before the stop is dropped without being rendered or counted, while one
    // already being rendered is finished, counted and reported.
    while (runControl->popWork(threadIndex, item) && !runControl->isStopRequested()) {
        runControl->beginThreadWork(threadIndex);
#ifdef QUARN_FAULT_INJECTION
        faults::enterRow(item.firstRow);
#endif
        renderBand(*item.scene, *item.settings, item.firstPixel, item.rowStride, item.firstRow,
                   item.endRow);
        runControl->incrementCompleted();
        if (callback) reportProgress(*runControl, callback, *callbackLock);
        runControl->endThreadWork(threadIndex);
        if (!pinned || (home >= 0 && platform::currentProcessorId() != home)) ++offProcessor;
        // Outside the busy time, and one plain store per row into an array sized before the
        // run: off (null) unless the host asked for it.
        if (std::int32_t* owners = item.settings->rowOwners) {
            for (std::int32_t row = item.firstRow; row < item.endRow; ++row)
                owners[row] = threadIndex;
        }
#ifdef QUARN_FAULT_INJECTION
        injectFault(threadIndex, item, faultDone);
#endif
        const std::int32_t pause = item.settings->pauseMilliseconds;
        if (pause > 0) runControl->waitForStop(static_cast<std::uint32_t>(pause));
    }
#ifdef QUARN_FAULT_INJECTION
    faults::leaveWorker();
#endif
    if (offProcessor > 0) runControl->addWorkloadsOffProcessor(threadIndex, offProcessor);
    runControl->leaveWorkerThread(threadIndex);
}

}  // namespace Native
