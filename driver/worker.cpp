#include "driver/worker.h"

#ifdef QUARN_FAULT_INJECTION
#include <cstdio>
#include <cstdlib>
#endif

#include "driver/thread_start.h"
#include "platform/threads.h"
#include "tracer/render_band.h"

namespace Native {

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
#endif

std::uint32_t workerThreadMain(void* start) {
    ThreadStart* record = static_cast<ThreadStart*>(start);
    const ThreadStart values = *record;
    deleteThreadStart(record);
    workerLoop(values.threadIndex, values.affinityMask, values.runControl, values.progress);
    return 0;
}

void workerLoop(std::int32_t threadIndex, std::uint64_t affinityMask, RunControl* runControl,
                ProgressRelay* progress) {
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
#endif
    // A stop empties the stack, so an empty stack ends the worker in both cases; an item
    // taken just before the stop is dropped without being rendered or counted.
    while (runControl->popWork(item) && !runControl->isStopRequested()) {
        runControl->beginThreadWork(threadIndex);
        renderBand(*item.scene, *item.settings, item.firstPixel, item.rowStride, item.firstRow,
                   item.endRow);
        runControl->incrementCompleted();
        progress->bandDone();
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
    if (offProcessor > 0) runControl->addWorkloadsOffProcessor(threadIndex, offProcessor);
    runControl->leaveWorkerThread(threadIndex);
}

}  // namespace Native
