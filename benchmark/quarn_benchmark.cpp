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
    settings.affinityMasks = affinityMasks;
}

std::int32_t QuarnBenchmark::RowOwner(std::uint64_t row) const {
    return row < rowOwners.size() ? rowOwners[static_cast<std::size_t>(row)] : -1;
}

}  // namespace Native
