#pragma once

#include "benchmark/benchmark_settings.h"
#include "benchmark/image.h"
#include "benchmark/run_control.h"

namespace Native {

class Scene;

// Pushes one WorkItem per band of settings.rowsPerWorkItem rows (at least 1) onto the run's
// work stack, in increasing row order; the last band may be shorter, a height of 0 or less
// gives none. The image must already have the settings' size.
void cutBands(RgbImage& image, const Scene& scene, const BenchmarkSettings& settings,
              RunControl& runControl);

}  // namespace Native
