#pragma once

#include <cstdint>
#include <mutex>

#include "benchmark/events.h"
#include "benchmark/run_control.h"

namespace Native {

// The thread procedure of a worker; `start` is a ThreadStart of newThreadStart, which the
// worker takes over and releases. Runs workerLoop; its exit code is 0.
std::uint32_t workerThreadMain(void* start);

// Pins the calling thread to affinityMask within its group, then takes bands from the work
// stack (its own one, when the run's rows were planned) and renders them until the stack is
// empty or a stop was requested. Per band it
// renders, counts the band and, when callback is set, sends its own PROGRESS_EVENT under
// callbackLock; the band's busy time runs from before the rendering to after that event, so
// it holds the wait for the lock and the host's time in the callback. Then it pauses
// settings.pauseMilliseconds outside the busy time; a stop ends the pause at once. A band
// that was being rendered when a stop came is finished, counted and reported like any
// other. Touches no thread-local variable, so that a thread needs no memory beyond what its
// creation gave it.
void workerLoop(std::int32_t threadIndex, std::uint64_t affinityMask, RunControl* runControl,
                EventSink callback, std::mutex* callbackLock);

}  // namespace Native
