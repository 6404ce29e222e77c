#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "benchmark/events.h"
#include "benchmark/image.h"
#include "benchmark/run_control.h"

namespace Native {

class Scene;

// Where one worker was meant to run and where the system let it run.
struct WorkerPlacement {
    std::uint64_t entry = 0;         // its affinityMasks entry
    std::uint16_t group = 0;         // the group the entry resolved to
    std::uint64_t indexInGroup = 0;  // the processor number within that group
    bool tried = false;              // the driver got as far as this slot
    bool accepted = false;           // the system took the thread's group affinity
    // Pinned to the very processor the entry names: accepted, and the entry's processor
    // exists and is the one bit of the mask (a group keeps only the number mod 64).
    bool asAsked = false;
};

// What runWorkers found out about the workers it could not start, where each was placed,
// and why a run was given up.
struct RunTally {
    std::int32_t notStarted = 0;              // workers whose thread the system would not create
    int startError = 0;                       // the system's error number for the first of those
    std::int32_t firstNotStarted = -1;        // the slot of the first of those, -1 when none
    std::int32_t lastNotStarted = -1;         // ... and of the last
    std::vector<WorkerPlacement> placements;  // one per slot
    bool gaveUp = false;                      // ended early for its own reason (see runWorkers)
    std::string gaveUpReason;
};

// One benchmark run on the calling thread: resets the run state, sizes the image, queues the
// shuffled bands (with a settings.rowPlan, each on the stack of the slot that the plan names
// for its first row, and none of a row planned for -1) and starts one worker per
// settings.affinityMasks entry, each placed on its
// processor before it runs; waits until the work is done or a stop was requested (polling
// every 500 ms, at once for a stop), waits for every worker, ends the run and, when callback is not
// null, sends the run report. Returns the busy seconds of the slowest worker, and notes in *tally
// (when not null) which workers could not be started: a slot whose thread the system refuses keeps
// zero statistics and the others do the work (with a plan, the rows planned for it stay
// unrendered and out of the run's total); when not one thread could be created the run
// ends at once instead of waiting for work that nobody renders. A stop ends the creating of
// threads as well as the run, so the slots after it are neither started nor counted as
// failed.
//
// Every worker sends one PROGRESS_EVENT per band it finishes, under the run's callbackLock
// (created here and shared with the workers), so the callback is never entered by two
// workers at once and a worker waits for one in progress; that wait and the callback's own
// time count in the worker's busy time.
//
// A callback that throws on a worker thread stops the run: the exception is kept in
// runControl (failRun) for the caller, and that callback gets no further event of the run.
//
// An entry that names no processor (reported, once the workers are gone, as "Core index v
// resolved to invalid group index 4") or a ThreadStart that cannot be allocated ends the run early
// with 0.0, nothing in *tally and no report: the workers already started are stopped and waited
// for, so stopRequested is set. No worker is left running when this returns, so the scene may be
// destroyed then.
double runWorkers(RgbImage& image, const Scene& scene, const BenchmarkSettings& settings,
                  RunControl& runControl, EventSink callback, RunTally* tally = nullptr);

}  // namespace Native
