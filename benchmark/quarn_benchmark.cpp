/*
 * Holds what a host sets and reads around a run: the settings, the event target and the record of
 * the last launch. Setters change the settings under settingsMutex and settingsForRun copies them
 * out under the same mutex, so a later setter call does not reach into that copy. The event target
 * and the launch record share recordMutex instead, so reading a result does not wait for a
 * settings change. Questions about the run itself go to runControl, which does its own locking.
 */
#include "benchmark/quarn_benchmark.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "tracer/isa.h"

namespace Native {

QuarnBenchmark::QuarnBenchmark() : QuarnBenchmark(BenchmarkSettings{}) {}

// The run state is created here, before any run, so IsRunning and Stop can use runControl without
// a null check.
QuarnBenchmark::QuarnBenchmark(const BenchmarkSettings& chosen)
    : settings(chosen), runControl(std::make_unique<RunControl>()) {}

QuarnBenchmark::~QuarnBenchmark() = default;

// Handler and callback exclude each other. Both are changed under recordMutex, so currentSink
// cannot meet the moment between the two writes and pick a target that was just replaced.
void QuarnBenchmark::SetEventHandler(EventHandlerFn fn, void* user) {
    const std::lock_guard<std::mutex> lock(recordMutex);
    handler = fn != nullptr ? EventSink(fn, user) : EventSink();
    callback.store(nullptr);
}

void QuarnBenchmark::SetCallback(EventCallbackFn fn) {
    const std::lock_guard<std::mutex> lock(recordMutex);
    handler = EventSink();
    callback.store(fn);
}

EventSink QuarnBenchmark::currentSink() const {
    const std::lock_guard<std::mutex> lock(recordMutex);
    return handler ? handler : EventSink(callback.load());
}

LaunchRecord QuarnBenchmark::LastLaunch() const {
    const std::lock_guard<std::mutex> lock(recordMutex);
    return lastLaunch;
}

void QuarnBenchmark::record(LaunchRecord launch) {
    const std::lock_guard<std::mutex> lock(recordMutex);
    lastLaunch = std::move(launch);
}

// Overwrites only the outcome. The workers and the instruction set stay as the record held them,
// so a record for this launch has to be stored before this call, or those of an earlier one
// remain.
void QuarnBenchmark::NoteLaunchFailed(std::int32_t status, std::int32_t systemError,
                                      const std::string& message) {
    const std::lock_guard<std::mutex> lock(recordMutex);
    lastLaunch.end = LaunchEnd::failed;
    lastLaunch.score = -1.0f;
    lastLaunch.status = status;
    lastLaunch.systemError = systemError;
    lastLaunch.message = message;
}

bool QuarnBenchmark::IsRunning() { return runControl->isRunning(); }

void QuarnBenchmark::Stop() { runControl->requestStop(); }

void QuarnBenchmark::SetAffinity(const std::vector<std::uint64_t>& affinityMasks) {
    // getSettings hands out a reference to this very list; passing it back changes nothing, so
    // there is nothing to copy.
    if (&affinityMasks == &settings.affinityMasks) return;
    // Copied outside the lock, so that a failing allocation leaves the list as it was.
    std::vector<std::uint64_t> copy = affinityMasks;
    const std::lock_guard<std::mutex> lock(settingsMutex);
    // The old list leaves in `copy`, which was declared before the lock and is therefore freed
    // after the mutex is released.
    settings.affinityMasks.swap(copy);
}

std::vector<std::uint64_t> QuarnBenchmark::Affinity() const {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return settings.affinityMasks;
}

void QuarnBenchmark::SetRowPause(std::uint32_t milliseconds) {
    // Clamped before the cast to a signed field: 3,000,000,000 is stored as 2,147,483,647, where a
    // bare cast would give a negative pause.
    const std::uint32_t largest =
        static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    const std::lock_guard<std::mutex> lock(settingsMutex);
    settings.pauseMilliseconds = static_cast<std::int32_t>(std::min(milliseconds, largest));
}

void QuarnBenchmark::SetSceneVariant(std::uint64_t variant) {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    settings.sceneVariant = variant;
}

std::uint64_t QuarnBenchmark::SceneVariant() const {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return settings.sceneVariant;
}

void QuarnBenchmark::SetRowPlan(std::vector<std::int32_t> plan) {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    if (!plan.empty() && plan.size() != static_cast<std::size_t>(settings.height)) {
        throw InvalidRunSettings("a row plan has one entry per row of the picture (" +
                                 std::to_string(settings.height) + "), not " +
                                 std::to_string(plan.size()));
    }
    // Only the lower bound is checked, since the processor list can still change before the
    // launch. The whole plan is checked before the move below, so a throw leaves the old one in
    // place.
    for (std::size_t row = 0; row < plan.size(); ++row) {
        if (plan[row] < -1) {
            throw InvalidRunSettings("row plan entry " + std::to_string(row) + " is " +
                                     std::to_string(plan[row]) +
                                     ": a worker slot or -1 (not rendered)");
        }
    }
    settings.rowPlan = std::move(plan);
}

void QuarnBenchmark::SetInstructionSet(std::int32_t isa) {
    // -1 is tested first because it means "the process's form" and must not reach isaSupported as
    // an Isa value.
    if (isa != -1 && !isaSupported(static_cast<Isa>(isa))) {
        throw InvalidRunSettings("instruction-set form " + std::to_string(isa) +
                                 " is not one this build and processor can run");
    }
    const std::lock_guard<std::mutex> lock(settingsMutex);
    settings.instructionSet = isa;
}

BenchmarkSettings QuarnBenchmark::settingsForRun() const {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return settings;
}

std::int32_t QuarnBenchmark::WorkerStarted(std::uint64_t slot) const {
    // Compared in 64 bits before narrowing: slot 4,294,967,296 would otherwise become slot 0.
    // threadStarted checks the range again under its own lock, as the count may change between the
    // two calls.
    if (slot >= static_cast<std::uint64_t>(runControl->threadCount())) return -1;
    return runControl->threadStarted(static_cast<std::int32_t>(slot)) ? 1 : 0;
}

std::int32_t QuarnBenchmark::RowOwner(std::uint64_t row) const {
    // An empty rowOwners, as when nothing was recorded, gives -1 for every row. No lock is taken
    // here.
    return row < rowOwners.size() ? rowOwners[static_cast<std::size_t>(row)] : -1;
}

}  // namespace Native
