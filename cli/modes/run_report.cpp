/*
 * Converts the library's C run report into the RunReport of the command line, with nanoseconds
 * turned into seconds.
 */
#include "cli/modes/run_report.h"

#include <algorithm>

namespace quarn::cli {

RunReport runReportFrom(const quarn_run_report& report,
                        const std::vector<quarn_worker_report>& workers) {
    RunReport out;
    // The smaller count keeps the loop inside the vector when the report names more workers than
    // it holds.
    const std::size_t count =
        std::min<std::size_t>(workers.size(), static_cast<std::size_t>(report.workers));
    double total = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const quarn_worker_report& w = workers[i];
        WorkerLine line;
        line.thread = static_cast<std::uint32_t>(i);
        line.busySeconds = static_cast<double>(w.busy_ns) * 1e-9;
        line.workloads = w.rows;
        line.group = w.group;
        line.indexInGroup = w.index_in_group;
        line.started = w.started != 0;
        line.placedAsAsked = w.placed_as_asked != 0;
        line.rowsOffProcessor = w.rows_off_processor;
        total += line.busySeconds;
        out.workers.push_back(line);
    }
    // With no workers the four figures stay unset, which also avoids dividing by zero. The mean
    // takes in workers that did not start.
    if (count > 0) {
        out.total = total;
        out.min = static_cast<double>(report.min_busy_ns) * 1e-9;
        out.max = static_cast<double>(report.max_busy_ns) * 1e-9;
        out.mean = total / static_cast<double>(count);
    }
    out.misplacedWorkers = report.workers_misplaced;
    // A std::string must not be assigned from a null pointer.
    if (report.instruction_set != nullptr) out.instructionSet = report.instruction_set;
    return out;
}

}  // namespace quarn::cli
