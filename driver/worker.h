#pragma once

#include <cstdint>

#include "benchmark/run_control.h"
#include "driver/progress_relay.h"

namespace Native {

// The thread procedure of a worker; `start` is a ThreadStart of newThreadStart, which the
// worker takes over and releases. Runs workerLoop; its exit code is 0.
std::uint32_t workerThreadMain(void* start);

// Pins the calling thread to affinityMask within its group, then takes bands from the work
// stack and renders them until the stack is empty or a stop was requested. Per band it
// keeps the slot's statistics, counts the band, reports it to `progress`, then pauses
// settings.pauseMilliseconds outside the busy time; a stop ends the pause at once. Touches
// no thread-local variable, so that a thread needs no memory beyond what its creation gave it.
void workerLoop(std::int32_t threadIndex, std::uint64_t affinityMask, RunControl* runControl,
                ProgressRelay* progress);

}  // namespace Native
