#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "benchmark/events.h"
#include "benchmark/run_control.h"

namespace Native {

// What the driver hands to one worker thread. The worker owns it from the moment its thread
// exists and releases it as soon as it has copied the values out.
struct ThreadStart {
    std::int32_t threadIndex = 0;    // the worker's slot: its entry's position in affinityMasks
    std::uint64_t affinityMask = 0;  // one bit: the worker's processor within its group
    RunControl* runControl = nullptr;
    EventSink callback;                  // the run's callback; may be none
    std::mutex* callbackLock = nullptr;  // the run's callbackLock, held around every call of it
};

// Where ThreadStart records come from. allocate returns room for `size` bytes, or null when
// memory has run out; release takes back what allocate gave. Replaceable so that a failing
// allocation can be staged; replace it only between runs.
struct ThreadStartAllocator {
    void* (*allocate)(std::size_t size);
    void (*release)(void* memory);
};

// The allocator in use (the global heap until replaced).
ThreadStartAllocator& threadStartAllocator();
// A record holding `values`, from the allocator in use; null when it had no memory.
ThreadStart* newThreadStart(const ThreadStart& values);
// Gives back a record of newThreadStart; null does nothing.
void deleteThreadStart(ThreadStart* start);

}  // namespace Native
