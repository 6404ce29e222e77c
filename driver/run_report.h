#pragma once

#include <cstdint>

#include "benchmark/events.h"
#include "benchmark/run_control.h"

namespace Native {

// Sends how the run's work was spread, one LOG_MESSAGE per line: "Thread i seconds s
// completed workloads: w" for slots 0 .. workerCount-1, then "Total: ", "Min: " (from 99999
// down), "Max: " (maxBusySeconds) and "Mean: " over the slots' busy seconds. Numbers use a
// text stream's default formatting (six significant digits) in the classic locale: plain
// ASCII with a '.' decimal point and no digit grouping, whatever locale the host has set. callback
// must not be null; it is called on the calling thread, and only after the workers have ended.
// A run of a scene variant other than 0 ends with one more line, "Scene variant: n"; the
// default scene's report has no such line.
void sendRunReport(RunControl& runControl, std::int32_t workerCount, EventSink callback,
                   std::uint64_t sceneVariant = 0);

}  // namespace Native
