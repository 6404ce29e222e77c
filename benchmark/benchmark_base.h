#pragma once

#include <atomic>

#include "benchmark/events.h"

namespace Native {

// The operations a host drives, with harmless defaults. Not copyable: a host owns exactly
// one object and hands out no copies.
class Benchmark {
   public:
    Benchmark() = default;
    Benchmark(const Benchmark&) = delete;
    Benchmark& operator=(const Benchmark&) = delete;
    virtual ~Benchmark() = default;

    // Replaces the registered callback (null: none). Takes no lock; meant for the idle state,
    // yet safe during a run: that run keeps the callback it started with, and only its final
    // progress event goes to the one registered then.
    virtual void SetCallback(EventCallbackFn fn) { callback.store(fn); }
    virtual float Launch() { return -1.0f; }
    virtual bool IsRunning() { return false; }
    virtual void Stop() {}

   protected:
    // Atomic so that a host replacing it while Launch reads it is no data race.
    std::atomic<EventCallbackFn> callback{nullptr};
};

}  // namespace Native
