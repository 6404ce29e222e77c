#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::cli {

// One worker's line of the library's run report.
struct WorkerLine {
    std::uint32_t thread = 0;  // worker slot: position in the processor list
    double busySeconds = 0.0;
    std::int64_t workloads = 0;
};

// The run report the library sends as log lines at the end of a run: one line per worker,
// then the Total, Min, Max and Mean of the busy seconds. The numbers carry six significant
// digits, as the library prints them.
struct RunReport {
    std::vector<WorkerLine> workers;
    std::optional<double> total, min, max, mean;
    std::vector<std::string> otherLines;  // anything else the library said, in order
};

// Sorts every log line of one run into the report.
RunReport parseRunReport(const std::vector<std::string>& lines);

}  // namespace quarn::cli
