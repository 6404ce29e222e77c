/*
 * Maps handle numbers to shared benchmark objects, with one mutex guarding both the map and the
 * counter. Lookups copy the shared reference out under the lock, so callers use the object after
 * the lock is released.
 */
#include "host/handle_registry.h"

#include <utility>

namespace Native::host {

namespace {

std::uintptr_t numberOf(const quarn_benchmark* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

quarn_benchmark* HandleRegistry::add(std::unique_ptr<QuarnBenchmark> object) {
    std::shared_ptr<QuarnBenchmark> shared(std::move(object));
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uintptr_t number = lastHandle_ + 1;
    objects_.emplace(number, std::move(shared));
    // Advanced only once emplace has succeeded, so a failed insertion uses up no number; the first
    // handle is 1, which leaves null free.
    lastHandle_ = number;
    return reinterpret_cast<quarn_benchmark*>(number);
}

std::shared_ptr<QuarnBenchmark> HandleRegistry::find(const quarn_benchmark* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = objects_.find(numberOf(handle));
    return found == objects_.end() ? nullptr : found->second;
}

std::shared_ptr<QuarnBenchmark> HandleRegistry::remove(const quarn_benchmark* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = objects_.find(numberOf(handle));
    if (found == objects_.end()) return nullptr;
    // Moved out before the erase, so erasing the entry cannot run the object's destructor under
    // the lock.
    std::shared_ptr<QuarnBenchmark> object = std::move(found->second);
    objects_.erase(found);
    return object;
}

HandleRegistry& handleRegistry() {
    static HandleRegistry* const registry = new HandleRegistry();
    return *registry;
}

}  // namespace Native::host
