#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn.h"

namespace quarn::cli {

// One worker of the library's run report (quarn_get_run_report).
struct WorkerLine {
    std::uint32_t thread = 0;  // worker slot: position in the processor list
    double busySeconds = 0.0;
    std::int64_t workloads = 0;  // rows rendered
    std::uint32_t group = 0;
    std::uint64_t indexInGroup = 0;
    bool started = false;
    bool placedAsAsked = false;         // pinned to the very processor asked for
    std::int64_t rowsOffProcessor = 0;  // rows finished after the system moved it elsewhere
};

// The library's report of a run in full precision: its workers, and the total, minimum (over
// the started workers), maximum and mean of their busy seconds.
struct RunReport {
    std::vector<WorkerLine> workers;
    std::optional<double> total, min, max, mean;
    std::uint64_t misplacedWorkers = 0;
    std::string instructionSet;
};

// The report as the library gave it: `workers` holds the first report.workers entries.
RunReport runReportFrom(const quarn_run_report& report,
                        const std::vector<quarn_worker_report>& workers);

}  // namespace quarn::cli
