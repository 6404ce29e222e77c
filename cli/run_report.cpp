/*
 * Turns the log lines of a run into a RunReport. A line is tried as a worker line first, then as
 * each of the four summary lines, and one that fits none is kept unchanged in otherLines. The
 * patterns are chains of small readers that cut what they recognise off the front of a view, so a
 * line counts only when nothing is left over.
 */
#include "cli/run_report.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace quarn::cli {

namespace {

bool consume(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

template <typename Int>
bool readInt(std::string_view& text, Int& value) {
    // from_chars skips no blanks and reports a number outside Int's range as an error; in both
    // cases text stays as it was.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// The library prints doubles as C's %g does ("1.5", "1.23457e+06", "nan"); strtod reads all
// of them, and the copy gives it the terminating NUL it needs.
bool readDouble(std::string_view& text, double& value) {
    const std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - copy.c_str()));
    return true;
}

// "Thread 3 seconds 1.5 completed workloads: 40" gives 3, 1.5 and 40. A mismatch midway leaves
// line partly filled, so use it only on true.
bool parseWorkerLine(std::string_view text, WorkerLine& line) {
    return consume(text, "Thread ") && readInt(text, line.thread) && consume(text, " seconds ") &&
           readDouble(text, line.busySeconds) && consume(text, " completed workloads: ") &&
           readInt(text, line.workloads) && text.empty();
}

bool parseSummaryLine(std::string_view text, std::string_view name, std::optional<double>& out) {
    double value = 0.0;
    if (!consume(text, name) || !readDouble(text, value) || !text.empty()) return false;
    // Written only once the whole line has matched; a later line with the same name replaces the
    // value.
    out = value;
    return true;
}

}  // namespace

RunReport parseRunReport(const std::vector<std::string>& lines) {
    RunReport report;
    for (const std::string& line : lines) {
        WorkerLine worker;
        if (parseWorkerLine(line, worker)) {
            report.workers.push_back(worker);
        } else if (!parseSummaryLine(line, "Total: ", report.total) &&
                   !parseSummaryLine(line, "Min: ", report.min) &&
                   !parseSummaryLine(line, "Max: ", report.max) &&
                   !parseSummaryLine(line, "Mean: ", report.mean)) {
            report.otherLines.push_back(line);
        }
    }
    return report;
}

}  // namespace quarn::cli
