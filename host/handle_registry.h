#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "benchmark/quarn_benchmark.h"
#include "quarn/quarn.h"

namespace Native::host {

// The benchmark objects that the C interface has handed out, owned here until quarn_destroy.
// A handle is a number rather than the object's address, and no number is handed out twice,
// so a handle used after quarn_destroy (or one never handed out) is recognised instead of
// reaching freed memory. A failing lock throws std::system_error, a failing allocation
// std::bad_alloc. Any thread. Objects are shared: each call holds the object it found for as
// long as it uses it, so removing a handle never frees an object under a call in progress.
class HandleRegistry {
   public:
    // Takes the object over and returns its handle, never null. On failure the object is freed.
    quarn_benchmark* add(std::unique_ptr<QuarnBenchmark> object);
    // The live object of `handle`, or null.
    std::shared_ptr<QuarnBenchmark> find(const quarn_benchmark* handle);
    // Gives the object of `handle` back to the caller; null when the handle is not live. The
    // handle is dead from then on; the object goes when its last holder lets go.
    std::shared_ptr<QuarnBenchmark> remove(const quarn_benchmark* handle);

   private:
    std::mutex mutex_;
    std::uintptr_t lastHandle_ = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<QuarnBenchmark>> objects_;
};

// The process's registry. Never destroyed: nothing of it runs while the process exits, when a
// host thread may still be inside a call.
HandleRegistry& handleRegistry();

}  // namespace Native::host
