#pragma once

#include "benchmark/benchmark_settings.h"
#include "benchmark/events.h"
#include "benchmark/image.h"
#include "benchmark/run_control.h"

namespace Native {

class Scene;

// One benchmark run on the calling thread: resets the run state, sizes the image, queues the
// shuffled bands and starts one worker per settings.affinityMasks entry, each placed on its
// processor before it runs; waits until the work is done or a stop was requested (polling
// every 500 ms), waits for every worker, ends the run and, when callback is not null, sends
// the run report. Returns the busy seconds of the slowest worker.
//
// An entry that names no processor (reported as "Core index v resolved to invalid group
// index 4") or a ThreadStart that cannot be allocated ends the run early with 0.0 and no
// report: the workers already started are stopped and waited for, so stopRequested is set.
// No worker is left running when this returns, so the scene may be destroyed then.
double runWorkers(RgbImage& image, const Scene& scene, const BenchmarkSettings& settings,
                  RunControl& runControl, EventCallbackFn callback);

}  // namespace Native
