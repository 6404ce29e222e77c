#pragma once

#include "benchmark/benchmark_settings.h"
#include "benchmark/events.h"
#include "benchmark/image.h"
#include "benchmark/run_control.h"

namespace Native {

class Scene;

// What runWorkers found out about the workers it could not start.
struct RunTally {
    std::int32_t notStarted = 0;        // workers whose thread the system would not create
    int startError = 0;                 // the system's error number for the first of those
    std::int32_t firstNotStarted = -1;  // the slot of the first of those, -1 when none
    std::int32_t lastNotStarted = -1;   // ... and of the last
};

// One benchmark run on the calling thread: resets the run state, sizes the image, queues the
// shuffled bands and starts one worker per settings.affinityMasks entry, each placed on its
// processor before it runs; waits until the work is done or a stop was requested (polling
// every 500 ms), waits for every worker, ends the run and, when callback is not null, sends
// the run report. Returns the busy seconds of the slowest worker, and notes in *tally (when
// not null) which workers could not be started: a slot whose thread the system refuses keeps
// zero statistics and the others do the work; when not one thread could be created the run
// ends at once instead of waiting for work that nobody renders. A stop ends the creating of
// threads as well as the run, so the slots after it are neither started nor counted as
// failed.
//
// A callback that throws on a worker thread stops the run: the exception is kept in
// runControl (failRun) for the caller, and no report is sent to that callback any more.
//
// An entry that names no processor (reported as "Core index v resolved to invalid group
// index 4") or a ThreadStart that cannot be allocated ends the run early with 0.0, nothing in
// *tally and no report: the workers already started are stopped and waited for, so
// stopRequested is set.
// No worker is left running when this returns, so the scene may be destroyed then.
double runWorkers(RgbImage& image, const Scene& scene, const BenchmarkSettings& settings,
                  RunControl& runControl, EventCallbackFn callback, RunTally* tally = nullptr);

}  // namespace Native
