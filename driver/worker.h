#pragma once

#include <cstdint>
#include <mutex>

#include "benchmark/events.h"
#include "benchmark/run_control.h"

namespace Native {

// The thread procedure of a worker; `start` is a ThreadStart of newThreadStart, which the
// worker takes over and releases. Runs workerLoop and so never returns; its exit code is 0.
std::uint32_t workerThreadMain(void* start);

// Pins the calling thread to affinityMask within its group, then takes bands from the work
// stack and renders them until the stack is empty or a stop was requested. Per band it
// keeps the slot's statistics, counts the band and, when callback is not null, sends the
// run's progress under callbackLock, then pauses settings.pauseMilliseconds outside the
// busy time. A callback that throws stops the run (RunControl::failRun). Ends the calling
// thread (exit code 0), which beginThreadSuspended must have made.
[[noreturn]] void workerLoop(std::int32_t threadIndex, std::uint64_t affinityMask,
                             RunControl* runControl, EventSink callback, std::mutex* callbackLock);

}  // namespace Native
