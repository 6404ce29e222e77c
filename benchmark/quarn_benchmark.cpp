#include "benchmark/quarn_benchmark.h"

namespace Native {

QuarnBenchmark::QuarnBenchmark() : QuarnBenchmark(BenchmarkSettings{}) {}

QuarnBenchmark::QuarnBenchmark(const BenchmarkSettings& chosen)
    : settings(chosen), runControl(std::make_unique<RunControl>()) {}

QuarnBenchmark::~QuarnBenchmark() = default;

bool QuarnBenchmark::IsRunning() { return runControl->isRunning(); }

void QuarnBenchmark::Stop() { runControl->requestStop(); }

void QuarnBenchmark::SetAffinity(const std::vector<std::uint64_t>& affinityMasks) {
    if (&affinityMasks == &settings.affinityMasks) return;
    // Copied outside the lock, so that a failing allocation leaves the list as it was.
    std::vector<std::uint64_t> copy = affinityMasks;
    const std::lock_guard<std::mutex> lock(settingsMutex);
    settings.affinityMasks.swap(copy);
}

std::vector<std::uint64_t> QuarnBenchmark::Affinity() const {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return settings.affinityMasks;
}

BenchmarkSettings QuarnBenchmark::settingsForRun() const {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return settings;
}

std::int32_t QuarnBenchmark::WorkerStarted(std::uint64_t slot) const {
    if (slot >= static_cast<std::uint64_t>(runControl->threadCount())) return -1;
    return runControl->threadStarted(static_cast<std::int32_t>(slot)) ? 1 : 0;
}

std::int32_t QuarnBenchmark::RowOwner(std::uint64_t row) const {
    return row < rowOwners.size() ? rowOwners[static_cast<std::size_t>(row)] : -1;
}

}  // namespace Native
