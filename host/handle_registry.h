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
// std::bad_alloc. Any thread; the object found for a handle must not be destroyed while it is
// in use, which the C interface leaves to its caller.
class HandleRegistry {
public:
    // Takes the object over and returns its handle, never null. On failure the object is freed.
    quarn_benchmark* add(std::unique_ptr<QuarnBenchmark> object);
    // The live object of `handle`, or null.
    QuarnBenchmark* find(const quarn_benchmark* handle);
    // Gives the object of `handle` back to the caller, which destroys it; null when the handle
    // is not live. The handle is dead from then on.
    std::unique_ptr<QuarnBenchmark> remove(const quarn_benchmark* handle);

private:
    std::mutex mutex_;
    std::uintptr_t lastHandle_ = 0;
    std::unordered_map<std::uintptr_t, std::unique_ptr<QuarnBenchmark>> objects_;
};

// The process's registry. Never destroyed: nothing of it runs while the process exits, when a
// host thread may still be inside a call.
HandleRegistry& handleRegistry();

}  // namespace Native::host
