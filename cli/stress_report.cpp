/*
 * Keeps the books of a stability test and turns them into text and JSON. startStress lays out one
 * tally record per worker slot, and addStressRun and markNotStarted then index that table by slot,
 * so it has to come first. Each added run credits its rows to the slots that rendered them and
 * records the wrong ones. The verdict, the summary and the JSON document are all derived from
 * these results, so the elapsed time, the flags and the exit status must be filled in before they
 * are asked for.
 */
#include "cli/stress_report.h"

#include <cstdarg>
#include <cstdio>

#include "cli/processor_list.h"
#include "cli/statistics.h"

namespace quarn::cli {

namespace {

// Formats into a fixed buffer: vsnprintf cuts the result at 255 characters, so text of unbounded
// length, such as processor lists, is appended with + by the callers instead.
std::string format(const char* pattern, ...) {
    char buffer[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

std::string runsText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " run" : " runs");
}

// Keeps the order of the runs, so front() and back() are the first and last runs that have a
// score, which need not be the first and last runs of the test.
std::vector<double> scoresOf(const StressResults& results) {
    std::vector<double> scores;
    // A run that had workers missing gave no score.
    for (const StressRun& run : results.runs) {
        if (run.score >= 0.0f) scores.push_back(run.score);
    }
    return scores;
}

}  // namespace

// Counts from the runs and not from the tally, so wrong rows without a known worker are included.
// stable() rests on this sum.
std::uint64_t StressResults::wrongRowCount() const {
    std::uint64_t count = 0;
    for (const StressRun& run : runs) count += run.wrongRows.size();
    return count;
}

std::vector<std::uint64_t> StressResults::notTested() const {
    std::vector<std::uint64_t> untested;
    for (const ProcessorTally& t : tally) {
        if (t.notStarted) untested.push_back(t.processor);
    }
    return untested;
}

void markNotStarted(StressResults& results, const std::vector<std::uint32_t>& slots) {
    for (const std::uint32_t slot : slots) {
        // A slot outside the table is ignored. The flag stays set for the rest of the test, even
        // if the worker starts in a later run.
        if (slot < results.tally.size()) results.tally[slot].notStarted = true;
    }
}

StressResults startStress(double durationSeconds, bool stopOnError,
                          const std::vector<std::uint64_t>& processors) {
    StressResults results;
    results.durationSeconds = durationSeconds;
    results.stopOnError = stopOnError;
    results.processors = processors;
    for (std::size_t slot = 0; slot < processors.size(); ++slot) {
        // The position in the table equals the slot number; the lookups by slot depend on it. The
        // clock fields are left empty.
        results.tally.push_back({static_cast<std::uint32_t>(slot), processors[slot], 0, 0, false});
    }
    return results;
}

// With owners {0, 1, 1, -1} and mismatched rows 2 and 3, slot 0 gets one rendered row, slot 1 gets
// two rendered and one wrong, and row 3 goes to unattributedWrongRows. The returned reference
// points into results.runs, so it holds only until another run is added.
const StressRun& addStressRun(StressResults& results, std::uint32_t number, float score,
                              double wallSeconds, const PictureCheck& check,
                              const std::vector<std::int32_t>& owners) {
    const auto slotOf = [&](std::uint64_t row) -> std::int32_t {
        if (row >= owners.size()) return -1;
        const std::int32_t slot = owners[static_cast<std::size_t>(row)];
        // The sign is tested before the cast, since a negative slot would turn into a huge index.
        // A slot beyond the table counts as not known.
        return slot >= 0 && static_cast<std::size_t>(slot) < results.tally.size() ? slot : -1;
    };
    // Wrong rows are counted here too: rowsRendered is the total and rowsWrong a part of it.
    for (std::uint64_t row = 0; row < owners.size(); ++row) {
        if (const std::int32_t slot = slotOf(row); slot >= 0) {
            ++results.tally[static_cast<std::size_t>(slot)].rowsRendered;
        }
    }
    StressRun run{number, score, wallSeconds, {}};
    for (const std::uint64_t row : check.mismatchedRows) {
        WrongRow wrong{number, row, slotOf(row), std::nullopt};
        if (wrong.worker >= 0) {
            ProcessorTally& tally = results.tally[static_cast<std::size_t>(wrong.worker)];
            wrong.processor = tally.processor;
            ++tally.rowsWrong;
        } else {
            ++results.unattributedWrongRows;
        }
        run.wrongRows.push_back(wrong);
    }
    results.runs.push_back(std::move(run));
    return results.runs.back();
}

std::string stressVerdict(const StressResults& results) {
    // Has to come first: without runs there are no wrong rows either, so stable() would be true
    // for a test that checked nothing.
    if (results.runs.empty()) return "not tested";
    if (!results.stable()) return "unstable";
    return results.notTested().empty() ? "stable" : "incomplete";
}

std::string wrongRowText(const WrongRow& wrong) {
    std::string text = format("WRONG ROW: run %u, row %llu, ", wrong.run,
                              static_cast<unsigned long long>(wrong.row));
    if (wrong.worker < 0) return text + "worker not known";
    // addStressRun sets the processor whenever it sets a worker, so the 0 does not show up for
    // rows recorded there.
    text += format("worker %d, processor %llu", wrong.worker,
                   static_cast<unsigned long long>(wrong.processor.value_or(0)));
    return text;
}

// The newline must stay the last character: runStress inserts the progress text just before it.
std::string stressRunText(const StressRun& run, std::uint64_t rows) {
    std::string text = run.score >= 0.0f ? format("run %u: score %.1f, ", run.number,
                                                  static_cast<double>(run.score))
                                         : format("run %u: no score, ", run.number);
    if (run.wrongRows.empty()) {
        text += format("all %llu rows verified", static_cast<unsigned long long>(rows));
    } else {
        text += format("%zu of %llu rows WRONG", run.wrongRows.size(),
                       static_cast<unsigned long long>(rows));
    }
    return text + format(" (%.1f s)\n", run.wallSeconds);
}

std::string stressSummaryText(const StressResults& results) {
    std::string text = "\nprocessor  worker  rows rendered  rows wrong\n";
    for (const ProcessorTally& tally : results.tally) {
        // The widths match the header's columns. A processor with wrong rows gets that mark even
        // if its thread also failed to start in some run.
        text += format("%9llu  %6u  %13llu  %10llu%s\n",
                       static_cast<unsigned long long>(tally.processor), tally.worker,
                       static_cast<unsigned long long>(tally.rowsRendered),
                       static_cast<unsigned long long>(tally.rowsWrong),
                       tally.rowsWrong > 0 ? "  <-- computed wrongly"
                       : tally.notStarted  ? "  <-- not tested: no thread"
                                           : "");
    }
    if (results.unattributedWrongRows > 0) {
        text += format("%llu wrong rows could not be traced to a worker\n",
                       static_cast<unsigned long long>(results.unattributedWrongRows));
    }
    const std::vector<double> scores = scoresOf(results);
    // front() and back() need at least one element, and there is none when every run lacked a
    // score.
    if (!scores.empty()) {
        const Summary s = summarize(scores);
        text += "\nscores of " + runsText(scores.size()) +
                format(": first %.1f, best %.1f, median %.1f, last %.1f\n", scores.front(), s.max,
                       s.median, scores.back());
    }
    text += runsText(results.runs.size()) + format(" in %.1f s", results.elapsedSeconds);
    if (results.timeUpDuringRun) {
        // runs.back() is valid here because runStress sets timeUpDuringRun only when at least one
        // run was recorded.
        text += format("; the %.0f s were over during run %u, which was finished",
                       results.durationSeconds, results.runs.back().number);
    }
    if (results.interrupted) text += "; interrupted, the run in progress was dropped";
    if (results.stoppedOnError) text += "; stopped at the first wrong row (--stop-on-error)";
    text += "\n";
    const std::vector<std::uint64_t> notTested = results.notTested();
    const std::string notTestedList =
        (notTested.size() == 1 ? "processor " : "processors ") + formatProcessorList(notTested);
    if (results.runs.empty()) {
        // The order of the cases matches stressVerdict, so the text and the one-word verdict
        // agree.
        text += "verdict: NOT TESTED - no run was finished\n";
    } else if (results.stable() && !notTested.empty()) {
        text += "verdict: NOT FULLY TESTED - " + notTestedList +
                " rendered no row (the system would not start " +
                (notTested.size() == 1 ? "its worker thread" : "their worker threads") +
                "); every row of the others was correct\n";
    } else if (results.stable()) {
        text += "verdict: STABLE - every row of " + runsText(results.runs.size()) + " was correct\n";
    } else {
        // Builds, for instance, " on processor 3, 5". It stays empty when none of the wrong rows
        // could be traced to a worker, and the verdict then gives just the count.
        std::string where;
        for (const ProcessorTally& tally : results.tally) {
            if (tally.rowsWrong == 0) continue;
            where += where.empty() ? " on processor " : ", ";
            where += std::to_string(tally.processor);
        }
        const std::uint64_t wrong = results.wrongRowCount();
        text += format("verdict: UNSTABLE - %llu wrong %s", static_cast<unsigned long long>(wrong),
                       wrong == 1 ? "row" : "rows") +
                where + "\n";
    }
    // The NOT FULLY TESTED verdict already names these processors; this line adds them where the
    // verdict is NOT TESTED or UNSTABLE.
    if (!notTested.empty() && !(results.stable() && !results.runs.empty())) {
        text += "not tested: " + notTestedList + " (the system would not start " +
                (notTested.size() == 1 ? "its worker thread)\n" : "their worker threads)\n");
    }
    return text;
}

nlohmann::ordered_json stressJson(const StressResults& results, const MachineInfo& machine) {
    nlohmann::ordered_json doc;
    doc["mode"] = "stress";
    doc["toolVersion"] = machine.toolVersion;
    doc["libraryVersion"] = machine.libraryVersion;
    doc["instructionSet"] = machine.instructionSet;
    doc["processorBrand"] = machine.processorBrand;
    doc["durationSeconds"] = results.durationSeconds;
    doc["stopOnError"] = results.stopOnError;
    doc["processors"] = results.processors;
    // Created explicitly as an array so that a test without runs gives [] and not null; the same
    // goes for the other lists built here.
    nlohmann::ordered_json runs = nlohmann::ordered_json::array();
    for (const StressRun& run : results.runs) {
        nlohmann::ordered_json wrong = nlohmann::ordered_json::array();
        for (const WrongRow& row : run.wrongRows) {
            nlohmann::ordered_json item;
            item["row"] = row.row;
            // An unknown worker becomes null, so a reader of the document never meets the internal
            // -1.
            item["worker"] = row.worker < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(row.worker);
            item["processor"] =
                row.processor ? nlohmann::ordered_json(*row.processor) : nlohmann::ordered_json();
            wrong.push_back(item);
        }
        nlohmann::ordered_json entry;
        entry["number"] = run.number;
        // Written as stored, so a run without a score shows its negative value here, while the
        // "scores" summary below leaves it out.
        entry["score"] = run.score;
        entry["wallSeconds"] = run.wallSeconds;
        entry["verified"] = run.wrongRows.empty();
        entry["wrongRows"] = wrong;
        runs.push_back(entry);
    }
    doc["runs"] = runs;
    const std::vector<double> scores = scoresOf(results);
    if (scores.empty()) {
        doc["scores"] = nullptr;
    } else {
        const Summary s = summarize(scores);
        // nlohmann reads a list made up of pairs that begin with a string as an object, so this
        // becomes named members and not nested arrays.
        doc["scores"] = {{"first", scores.front()}, {"best", s.max}, {"median", s.median},
                         {"last", scores.back()}, {"worst", s.min}};
    }
    nlohmann::ordered_json table = nlohmann::ordered_json::array();
    for (const ProcessorTally& tally : results.tally) {
        table.push_back({{"processor", tally.processor}, {"worker", tally.worker},
                         {"rowsRendered", tally.rowsRendered}, {"rowsWrong", tally.rowsWrong}});
    }
    doc["perProcessor"] = table;
    doc["wrongRows"] = results.wrongRowCount();
    doc["unattributedWrongRows"] = results.unattributedWrongRows;
    doc["elapsedSeconds"] = results.elapsedSeconds;
    doc["timeUpDuringRun"] = results.timeUpDuringRun;
    doc["interrupted"] = results.interrupted;
    doc["stoppedOnError"] = results.stoppedOnError;
    doc["notTested"] = results.notTested();
    doc["verdict"] = stressVerdict(results);
    // Copied and not worked out here, so the caller has to settle the exit status before asking
    // for the document.
    doc["exitStatus"] = results.exitStatus;
    return doc;
}

}  // namespace quarn::cli
