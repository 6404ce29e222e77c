/*
 * Turns what the runs of a stability test produced into per-processor tallies, judgements of how
 * well each processor was tested, and the text and JSON shown to the user. startStress lays out
 * one tally per worker slot; after that, addPlacements, markNotStarted, addConditionsSample and
 * either addStressRun or addVariedRun fill the shared StressResults as runs end. The StressResults
 * queries derive moved, unstarted and lightly loaded processors from those tallies on each call
 * and store nothing. The text and JSON builders only read, so the totals that runStress sets, such
 * as cpuUseFraction and exitStatus, must be in place before the summary or the document is built.
 */
#include "cli/modes/stress_report.h"

#include <algorithm>
#include <cstdio>

#include "cli/console/progress.h"
#include "cli/console/text_format.h"
#include "cli/documents/json_document.h"
#include "cli/documents/statistics.h"
#include "cli/enum_names.h"
#include "cli/processor_list.h"

namespace quarn::cli {

namespace {

std::string runsText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " run" : " runs");
}

// Keeps the order of the runs, so callers can take front() as the first score and back() as the
// last. The result is empty when no run was scored, and both callers check for that before they
// call summarize, front or back.
std::vector<double> scoresOf(const StressResults& results) {
    std::vector<double> scores;
    // A run that had workers missing gave no score.
    for (const StressRun& run : results.runs) {
        if (run.score >= 0.0f) scores.push_back(run.score);
    }
    return scores;
}

}  // namespace

// Counts entries, not distinct rows: in a varied run addVariedRun adds one entry per outvoted
// slot, so a row that two slots got wrong counts as 2.
std::uint64_t StressResults::wrongRowCount() const {
    std::uint64_t count = 0;
    for (const StressRun& run : runs) count += run.wrongRows.size();
    return count;
}

// Lists only the processors whose worker thread did not start, as noted by markNotStarted.
// Processors that were tested in part are left to notFullyTested.
std::vector<std::uint64_t> StressResults::notTested() const {
    std::vector<std::uint64_t> untested;
    for (const ProcessorTally& t : tally) {
        if (t.notStarted) untested.push_back(t.processor);
    }
    return untested;
}

std::vector<std::uint64_t> StressResults::movedOff() const {
    std::vector<std::uint64_t> moved;
    for (const ProcessorTally& t : tally) {
        // Either sign is enough. A worker that was not pinned as asked may have no row counted as
        // finished elsewhere, yet nothing held it to its processor.
        if (t.rowsOffProcessor > 0 || t.unpinned) moved.push_back(t.processor);
    }
    return moved;
}

// Estimates how much of the rendering time this worker was on a processor, by splitting the
// process's processor time in proportion to rows rendered. With cpuUseFraction 0.95 on 4
// processors, a worker with 250 of 1000 rows gets 0.95 * 4 * 250 / 1000 = 0.95, and one with 125
// rows gets 0.475. A worker with more than its even share can come out above 1.
std::optional<double> StressResults::loadedShare(const ProcessorTally& worker) const {
    std::uint64_t rows = 0;
    for (const ProcessorTally& t : tally) rows += t.rowsRendered;
    // Without a measured processor time there is nothing to split, and without a rendered row the
    // division below would be by zero.
    if (!cpuUseFraction || rows == 0) return std::nullopt;
    // cpuUseFraction x processors is the process's processor time over the rendering time.
    return *cpuUseFraction * static_cast<double>(processors.size()) *
           static_cast<double>(worker.rowsRendered) / static_cast<double>(rows);
}

// Compares a worker with its peers, so it works even where the processor time could not be
// measured. With 100, 100 and 40 rows the median is 100 and the third worker gets 0.4.
std::optional<double> StressResults::rowsShareOfMedian(const ProcessorTally& worker) const {
    std::vector<double> rows;
    for (const ProcessorTally& t : tally) {
        // Workers that never started would add zeros and pull the median down, which would make a
        // slow worker look normal.
        if (!t.notStarted) rows.push_back(static_cast<double>(t.rowsRendered));
    }
    if (rows.empty()) return std::nullopt;
    const double median = summarize(rows).median;
    // A median of 0 means that too few workers rendered anything to compare with, and it also
    // cannot be a divisor.
    if (median <= 0.0) return std::nullopt;
    return static_cast<double>(worker.rowsRendered) / median;
}

// One measure below its limit is enough, and a measure that is not available does not count
// against the worker. Both limits are strict, so a share exactly at the limit passes.
bool StressResults::lowLoad(const ProcessorTally& worker) const {
    // A processor without a thread is reported for that reason instead, and before the first
    // recorded run there is no load to judge.
    if (worker.notStarted || runs.empty()) return false;
    const std::optional<double> loaded = loadedShare(worker);
    const std::optional<double> rows = rowsShareOfMedian(worker);
    return (loaded && *loaded < kLoadedShare) || (rows && *rows < kRowsShareOfMedian);
}

// May include processors that movedOff lists too. notFullyTested gives such a processor the reason
// "moved" alone, and verdictLinesText comes to this list only when no processor was moved.
std::vector<std::uint64_t> StressResults::lowLoadProcessors() const {
    std::vector<std::uint64_t> low;
    for (const ProcessorTally& t : tally) {
        if (lowLoad(t)) low.push_back(t.processor);
    }
    return low;
}

// Gives each processor at most one reason, the first that applies, in tally order. The missing
// thread comes first because it holds whether or not a run was finished; low load comes last
// because a worker that was moved may show a low load as a consequence. An empty result is what
// stressVerdict needs for "stable" and stressExitStatus for success.
std::vector<UntestedProcessor> StressResults::notFullyTested() const {
    std::vector<UntestedProcessor> untested;
    for (const ProcessorTally& t : tally) {
        if (t.notStarted) {
            untested.push_back({t.processor, UntestedReason::noThread});
        } else if (runs.empty()) {
            untested.push_back({t.processor, UntestedReason::noRun});
        } else if (t.rowsOffProcessor > 0 || t.unpinned) {
            untested.push_back({t.processor, UntestedReason::moved});
        } else if (lowLoad(t)) {
            untested.push_back({t.processor, UntestedReason::lowLoad});
        }
    }
    return untested;
}

// These codes are written to the JSON document under notFullyTested, so changing one changes what
// readers of that document see.
const char* untestedReasonCode(UntestedReason reason) {
    static constexpr std::pair<UntestedReason, const char*> kCodes[] = {
        {UntestedReason::noThread, "no-thread"},
        {UntestedReason::moved, "moved"},
        {UntestedReason::lowLoad, "low-load"},
        {UntestedReason::noRun, "no-run"}};
    return nameIn(kCodes, reason, "no-run");
}

// Adds one run's placements to the totals of the test. The thread number of a worker line is its
// index in the tally, which holds because startStress creates the tallies in slot order.
void addPlacements(StressResults& results, const std::vector<WorkerLine>& workers) {
    for (const WorkerLine& w : workers) {
        // An unstarted worker has no placement to judge; markNotStarted records it. A slot outside
        // the tally is skipped so that the index below stays in range.
        if (w.thread >= results.tally.size() || !w.started) continue;
        ProcessorTally& t = results.tally[w.thread];
        // A negative count is raised to 0 before the cast, since -1 as an unsigned 64-bit number
        // would be enormous and would mark the processor as moved.
        t.rowsOffProcessor +=
            static_cast<std::uint64_t>(std::max<std::int64_t>(w.rowsOffProcessor, 0));
        // Set but not cleared here: one run without the pinning asked for marks the processor for
        // the rest of the test.
        if (!w.placedAsAsked) t.unpinned = true;
    }
}

// The mark stays for the whole test, even if the worker starts in a later run, because the
// processor then missed at least one run.
void markNotStarted(StressResults& results, const std::vector<std::uint32_t>& slots) {
    for (const std::uint32_t slot : slots) {
        if (slot < results.tally.size()) results.tally[slot].notStarted = true;
    }
}

// Must come before the functions that record runs, since they index the tally by worker slot.
// Tally i belongs to processors[i]: for processors 4 and 6, slot 1 is processor 6. The order and
// length of the tally must not change afterwards.
StressResults startStress(double durationSeconds, bool stopOnError,
                          const std::vector<std::uint64_t>& processors) {
    StressResults results;
    results.durationSeconds = durationSeconds;
    results.stopOnError = stopOnError;
    results.processors = processors;
    for (std::size_t slot = 0; slot < processors.size(); ++slot) {
        // The braces fill the tally by position, with the slot first and the processor second, so
        // reordering the members of ProcessorTally calls for the same change here.
        results.tally.push_back(
            {static_cast<std::uint32_t>(slot), processors[slot], 0, 0, false, 0, false, {}, {}});
    }
    return results;
}

namespace {

// The slot of `row` in `owners`, or -1 when none of the test's is noted for it.
std::int32_t slotOf(const StressResults& results, const std::vector<std::int32_t>& owners,
                    std::uint64_t row) {
    // Both the row and the slot found for it are checked, so a result of 0 or more is a valid
    // index into the tally. Callers therefore test only for a negative value.
    if (row >= owners.size()) return -1;
    const std::int32_t slot = owners[static_cast<std::size_t>(row)];
    return slot >= 0 && static_cast<std::size_t>(slot) < results.tally.size() ? slot : -1;
}

// Credits each row to the worker noted for it. Rows without a known worker are left out, so the
// tallies can add up to less than the rows of the picture.
void countRendered(StressResults& results, const std::vector<std::int32_t>& owners) {
    for (std::uint64_t row = 0; row < owners.size(); ++row) {
        if (const std::int32_t slot = slotOf(results, owners, row); slot >= 0) {
            ++results.tally[static_cast<std::size_t>(slot)].rowsRendered;
        }
    }
}

// A wrong row of `run` computed by `slot` (-1: not known), counted on its processor.
void addWrongRow(StressResults& results, StressRun& run, std::uint64_t row, std::int32_t slot) {
    // Copies run.number, so the caller must set the number of the run before it adds wrong rows.
    WrongRow wrong{run.number, row, slot, std::nullopt};
    if (wrong.worker >= 0) {
        ProcessorTally& tally = results.tally[static_cast<std::size_t>(wrong.worker)];
        wrong.processor = tally.processor;
        ++tally.rowsWrong;
    } else {
        // Keeps the row in the results although no processor can be blamed; it still counts in
        // wrongRowCount and conditionsText reports how many there were.
        ++results.unattributedWrongRows;
    }
    run.wrongRows.push_back(wrong);
}

// Counts one compared row on its two slots and their pair.
void countChecked(CrossCheck& check, std::int32_t firstSlot, std::int32_t secondSlot) {
    // Both slots must be 0 or more, because the casts below would turn -1 into a huge index;
    // addVariedRun filters such rows out first.
    ++check.rowsChecked;
    // Ordering the two slots makes one pair of (1, 3) and (3, 1). For slots 3 and 1, a is 1 and b
    // is 3.
    const auto a = static_cast<std::uint32_t>(std::min(firstSlot, secondSlot));
    const auto b = static_cast<std::uint32_t>(std::max(firstSlot, secondSlot));
    // Growing to b + 1 covers a as well, since a is not larger than b. Slots above the highest one
    // compared so far have no entry, which readers of this vector must allow for.
    if (check.rowsCrossChecked.size() <= b) check.rowsCrossChecked.resize(b + 1, 0);
    ++check.rowsCrossChecked[a];
    // When one slot made both renders, the row counts once for it and not twice.
    if (b != a) ++check.rowsCrossChecked[b];
    const auto pair = std::find_if(check.pairs.begin(), check.pairs.end(), [&](const SlotPair& p) {
        return p.first == a && p.second == b;
    });
    if (pair != check.pairs.end()) {
        ++pair->rows;
    } else {
        check.pairs.push_back({a, b, 1});
    }
}

}  // namespace

// Records one finished run judged against the correct picture: rows are credited to their workers
// first, then each mismatched row is charged to the worker noted for it. The reference returned
// points into results.runs and is valid only until the next run is added, as growing the vector
// may move its elements. endSeconds is left for the caller to fill in.
const StressRun& addStressRun(StressResults& results, std::uint32_t number, float score,
                              double wallSeconds, const PictureCheck& check,
                              const std::vector<std::int32_t>& owners) {
    countRendered(results, owners);
    StressRun run;
    run.number = number;
    run.score = score;
    run.wallSeconds = wallSeconds;
    for (const std::uint64_t row : check.mismatchedRows)
        addWrongRow(results, run, row, slotOf(results, owners, row));
    results.runs.push_back(std::move(run));
    return results.runs.back();
}

// Records one run judged by comparing renders with each other. The first two renders are compared
// row by row for the statistics, and the disputes carry the outcome for the rows on which renders
// differed. The reference returned is valid only until the next run is added.
const StressRun& addVariedRun(StressResults& results, const VariedRunRecord& record) {
    // Dereferenced without a check, so results.crossCheck must be set before the first varied run
    // is recorded.
    CrossCheck& check = *results.crossCheck;
    // Every render of the run is credited, not only the two compared, so that rowsRendered
    // reflects all the work a processor did.
    for (const std::vector<std::int32_t>& owners : record.renders) countRendered(results, owners);
    StressRun run;
    run.number = record.number;
    run.score = record.score;
    run.wallSeconds = record.wallSeconds;
    run.variant = record.variant;
    // Each row ends up either checked or unchecked, so the two counts of the run add up to the
    // size of firstOwners. If secondOwners is shorter, slotOf gives -1 for the rows beyond its end
    // and they count as unchecked.
    for (std::uint64_t row = 0; row < record.firstOwners.size(); ++row) {
        const std::int32_t first = slotOf(results, record.firstOwners, row);
        const std::int32_t second = slotOf(results, record.secondOwners, row);
        // A row both renders put on one processor checks nothing, unless that is the only
        // processor (the second render then ran in another form).
        if (first < 0 || second < 0 || (first == second && !check.sameProcessor)) {
            ++run.rowsUnchecked;
            continue;
        }
        ++run.rowsChecked;
        countChecked(check, first, second);
    }
    check.rowsUnchecked += run.rowsUnchecked;
    for (const VariedRunRecord::Dispute& dispute : record.disputes) {
        // With a majority, the listed slots are the ones charged with a wrong row, one entry each.
        if (dispute.majority) {
            for (const std::int32_t slot : dispute.slots)
                addWrongRow(results, run, dispute.row, slot);
            continue;
        }
        // Without a majority nobody can be blamed: the row goes to noMajority with the processors
        // involved, and neither the wrong rows of the run nor rowsWrong of a tally changes. Code
        // that looks for trouble must therefore look at both lists.
        NoMajority none{record.number, dispute.row, {}};
        for (const std::int32_t slot : dispute.slots) {
            // A slot that is not known has no processor to name, so the list can be shorter than
            // dispute.slots.
            if (slot >= 0 && static_cast<std::size_t>(slot) < results.processors.size())
                none.processors.push_back(results.processors[static_cast<std::size_t>(slot)]);
        }
        check.noMajority.push_back(std::move(none));
    }
    results.runs.push_back(std::move(run));
    return results.runs.back();
}

// Folds one reading into the running extremes. The sample is counted even if it has no
// temperature, so conditionSamples tells how often a reading was tried and not how many succeeded.
void addConditionsSample(StressResults& results, const RunConditions& sample) {
    ++results.conditionSamples;
    // A sample without a temperature leaves the last known one in place. After 61 and then 58
    // degrees, the maximum is 61 and the last is 58; the first reading serves as its own starting
    // maximum.
    if (sample.temperatureCelsius) {
        results.lastTemperatureCelsius = sample.temperatureCelsius;
        results.maxTemperatureCelsius =
            std::max(results.maxTemperatureCelsius.value_or(*sample.temperatureCelsius),
                     *sample.temperatureCelsius);
    }
    for (ProcessorTally& tally : results.tally) {
        for (const ProcessorConditions& p : sample.processors) {
            // Clocks are matched by processor number, not by position, so the sample may list the
            // processors in another order or leave some out. A processor whose clock could not be
            // read keeps its earlier range.
            if (p.processor != tally.processor || !p.currentMHz) continue;
            tally.minMHz = std::min(tally.minMHz.value_or(*p.currentMHz), *p.currentMHz);
            tally.maxMHz = std::max(tally.maxMHz.value_or(*p.currentMHz), *p.currentMHz);
        }
    }
}

std::string stressProgressText(double elapsedSeconds, double durationSeconds) {
    // The last run is finished even when the time is over, so elapsed can pass the duration; 65 s
    // of a 60 s test gives 0 left rather than a negative time.
    const double left = durationSeconds > elapsedSeconds ? durationSeconds - elapsedSeconds : 0.0;
    return formatClock(elapsedSeconds) + " of " + formatClock(durationSeconds) + " elapsed, " +
           formatClock(left) + " left";
}

// The order sets the priority: an unstable result stands even if the test was interrupted, and an
// interrupted test is "stopped" however well its processors were tested. "incomplete" covers both
// a test without a finished run and one with a processor not fully tested.
std::string stressVerdict(const StressResults& results) {
    if (!results.stable()) return "unstable";
    if (results.interrupted) return "stopped";
    if (results.runs.empty()) return "incomplete";
    return results.notFullyTested().empty() ? "stable" : "incomplete";
}

// Returns an empty string when no processor had a low load, and warnOfPartialTests relies on that
// to decide whether to warn at all.
std::string lowLoadText(const StressResults& results) {
    std::string text;
    for (const ProcessorTally& t : results.tally) {
        if (!results.lowLoad(t)) continue;
        text += text.empty() ? "" : "; ";
        text += format("processor %llu: its worker was on it %.0f %% of the rendering time",
                       static_cast<unsigned long long>(t.processor),
                       results.loadedShare(t).value_or(1.0) * 100.0);
        if (const std::optional<double> rows = results.rowsShareOfMedian(t))
            text += format(", rendered %.0f %% of the median processor's rows", *rows * 100.0);
    }
    // The explanation of the limits is added only after at least one processor was named, which
    // keeps the empty result empty.
    if (text.empty()) return text;
    return text + format(
                      " (a processor kept busy has at least %.0f %% of the one and %.0f %% of "
                      "the other)",
                      kLoadedShare * 100.0, kRowsShareOfMedian * 100.0);
}

// Has no line break at its end, so the caller adds one. For example: "WRONG ROW: run 3, row 17,
// worker 2, processor 5".
std::string wrongRowText(const WrongRow& wrong) {
    std::string text = format("WRONG ROW: run %u, row %llu, ", wrong.run,
                              static_cast<unsigned long long>(wrong.row));
    if (wrong.worker < 0) return text + "worker not known";
    text += format("worker %d, processor %llu", wrong.worker,
                   static_cast<unsigned long long>(wrong.processor.value_or(0)));
    return text;
}

std::string noMajorityText(const NoMajority& none) {
    std::string text = format("NO MAJORITY: run %u, row %llu, ", none.run,
                              static_cast<unsigned long long>(none.row));
    text += (none.processors.size() == 1 ? "processor " : "processors ") +
            formatProcessorList(none.processors);
    return text + " disagree and no other render sides with either";
}

// Unlike wrongRowText, the text ends with its own line break. `rows` is the height of the picture
// and serves as the total in the messages about verified or wrong rows.
std::string stressRunText(const StressRun& run, std::uint64_t rows) {
    // A negative score stands for a run that gave none, the same test that scoresOf uses.
    std::string text = run.score >= 0.0f ? format("run %u: score %.0f, ", run.number,
                                                  static_cast<double>(run.score))
                                         : format("run %u: no score, ", run.number);
    // A varied run can claim only that its rows were cross-checked, so it gives the number
    // compared and, if there are any, the rows left unchecked, instead of calling all rows
    // verified.
    if (run.variant) {
        text += format("variant %llu, ", static_cast<unsigned long long>(*run.variant));
        text += run.wrongRows.empty() ? format("%llu rows cross-checked",
                                               static_cast<unsigned long long>(run.rowsChecked))
                                      : format("%zu of %llu rows WRONG", run.wrongRows.size(),
                                               static_cast<unsigned long long>(rows));
        if (run.rowsUnchecked > 0)
            text += format(", %llu unchecked", static_cast<unsigned long long>(run.rowsUnchecked));
        return text + format(" (%.1f s)\n", run.wallSeconds);
    }
    if (run.wrongRows.empty()) {
        text += format("all %llu rows verified", static_cast<unsigned long long>(rows));
    } else {
        text += format("%zu of %llu rows WRONG", run.wrongRows.size(),
                       static_cast<unsigned long long>(rows));
    }
    return text + format(" (%.1f s)\n", run.wallSeconds);
}

namespace {

// One line per processor: its worker, its rows and its clocks, the ones to look at marked.
std::string processorTableText(const StressResults& results) {
    std::string text = "\nprocessor  worker  rows rendered  rows wrong  clock MHz (min-max)\n";
    for (const ProcessorTally& tally : results.tally) {
        const std::string clock = tally.minMHz && tally.maxMHz
                                      ? format("%.0f-%.0f", *tally.minMHz, *tally.maxMHz)
                                      : std::string("not available");
        // A processor gets one mark, the most serious that applies: a wrong row hides a missing
        // thread, a move or a low load. The other facts remain available in the JSON document.
        const char* mark = tally.rowsWrong > 0 ? "  <-- computed wrongly"
                           : tally.notStarted  ? "  <-- not tested: no thread"
                           : tally.rowsOffProcessor > 0 || tally.unpinned
                               ? "  <-- not fully tested: moved off"
                           : results.lowLoad(tally) ? "  <-- not fully tested: low load"
                                                    : "";
        // The clock column is padded to 19 characters only when a mark follows, so marks line up
        // and unmarked lines get no trailing spaces.
        text += format("%9llu  %6u  %13llu  %10llu  %-*s%s\n",
                       static_cast<unsigned long long>(tally.processor), tally.worker,
                       static_cast<unsigned long long>(tally.rowsRendered),
                       static_cast<unsigned long long>(tally.rowsWrong), *mark ? 19 : 0,
                       clock.c_str(), mark);
    }
    return text;
}

// The temperature, and the wrong rows no worker could be found for.
std::string conditionsText(const StressResults& results) {
    std::string text;
    text += "processor temperature (hottest sensor, at the end of each run): " +
            (results.maxTemperatureCelsius
                 ? format("max %.1f C, last %.1f C", *results.maxTemperatureCelsius,
                          results.lastTemperatureCelsius.value_or(*results.maxTemperatureCelsius))
                 : std::string("not available")) +
            "\n";
    // These rows appear on no line of the processor table, so without this line the table could
    // show no wrong row while the verdict counts some.
    if (results.unattributedWrongRows > 0) {
        text += format("%llu wrong rows could not be traced to a worker\n",
                       static_cast<unsigned long long>(results.unattributedWrongRows));
    }
    return text;
}

// The scores of the runs, how many runs took how long and how they ended, and the load.
std::string runsSummaryText(const StressResults& results) {
    std::string text;
    const std::vector<double> scores = scoresOf(results);
    // If no run was scored, the line is left out, since first, last and median would have nothing
    // to work on.
    if (!scores.empty()) {
        const Summary s = summarize(scores);
        text +=
            "\nscores of " + runsText(scores.size()) +
            format(": first %.0f, best %.0f, median %.0f, last %.0f points (higher is better)\n",
                   scores.front(), s.max, s.median, scores.back());
    }
    text += runsText(results.runs.size()) + format(" in %.1f s", results.elapsedSeconds);
    // Reading runs.back() needs a recorded run; runStress sets timeUpDuringRun only when there is
    // one.
    if (results.timeUpDuringRun) {
        text += format("; the %.0f s were over during run %u, which was finished",
                       results.durationSeconds, results.runs.back().number);
    }
    if (results.interrupted) text += "; interrupted, the run in progress was dropped";
    if (results.stoppedOnError) text += "; stopped at the first wrong row (--stop-on-error)";
    text += "\n";
    if (results.cpuUseFraction) {
        text += format(
            "processor use: %.1f %% of %zu %s over the whole test (process time / time "
            "the runs rendered)\n",
            *results.cpuUseFraction * 100.0, results.processors.size(),
            results.processors.size() == 1 ? "processor" : "processors");
    }
    return text;
}

// The verdict line, with the processors not tested or not fully tested.
std::string verdictLinesText(const StressResults& results) {
    // Builds the verdict from the gravest finding down, and each branch relies on the earlier ones
    // having been ruled out: STABLE is reached only when the test was not interrupted, at least
    // one run was finished, and no processor was unstarted, moved or lightly loaded. stressVerdict
    // follows the same priorities for the JSON document, so the two have to change together.
    std::string text;
    const std::vector<std::uint64_t> notTested = results.notTested();
    const std::string notTestedList =
        (notTested.size() == 1 ? "processor " : "processors ") + formatProcessorList(notTested);
    const std::vector<std::uint64_t> moved = results.movedOff();
    const std::string movedList =
        (moved.size() == 1 ? "processor " : "processors ") + formatProcessorList(moved);
    const char* movedWhy = " ran part of the test elsewhere (the system moved the worker)";
    // A varied test knows no correct picture: its rows are right in that two renders agreed.
    const std::string right = results.crossCheck ? "agreed between two renders" : "was correct";
    if (!results.stable()) {
        // Stays empty when none of the wrong rows could be traced to a worker; the verdict then
        // gives the number of rows without a place.
        std::string where;
        for (const ProcessorTally& tally : results.tally) {
            if (tally.rowsWrong == 0) continue;
            where += where.empty() ? " on processor " : ", ";
            where += std::to_string(tally.processor);
        }
        const std::uint64_t wrong = results.wrongRowCount();
        // Wrong rows and rows without a majority are reported separately, and a varied test may
        // have either or both, so up to two verdict lines can appear.
        if (wrong > 0) {
            text += format("verdict: UNSTABLE - %llu wrong %s",
                           static_cast<unsigned long long>(wrong), wrong == 1 ? "row" : "rows") +
                    where + "\n";
        }
        if (results.crossCheck && !results.crossCheck->noMajority.empty()) {
            // Collects each processor once over all undecided rows, then sorts: rows disputed by 5
            // and 2 and by 2 and 7 give 2, 5, 7.
            std::vector<std::uint64_t> disagreeing;
            for (const NoMajority& none : results.crossCheck->noMajority) {
                for (const std::uint64_t p : none.processors) {
                    if (std::find(disagreeing.begin(), disagreeing.end(), p) == disagreeing.end())
                        disagreeing.push_back(p);
                }
            }
            std::sort(disagreeing.begin(), disagreeing.end());
            const std::size_t rows = results.crossCheck->noMajority.size();
            text += format("verdict: UNSTABLE - no majority for %zu %s between ", rows,
                           rows == 1 ? "row" : "rows") +
                    std::string(disagreeing.size() == 1 ? "processor " : "processors ") +
                    formatProcessorList(disagreeing) + ": one of them computed wrongly\n";
        }
        // Processors left untested are named even in an unstable test, so that nobody takes the
        // wrong rows for the only finding.
        if (!notTested.empty()) {
            text += "not tested: " + notTestedList + " (the system would not start " +
                    (notTested.size() == 1 ? "its worker thread)\n" : "their worker threads)\n");
        }
    } else if (results.interrupted) {
        text += "verdict: STOPPED - the test was interrupted after " +
                runsText(results.runs.size()) + "; it did not run its full time\n";
    } else if (results.runs.empty()) {
        text += "verdict: NOT TESTED - no run was finished\n";
    } else if (!notTested.empty()) {
        text += "verdict: NOT FULLY TESTED - " + notTestedList +
                " rendered no row (the system would not start " +
                (notTested.size() == 1 ? "its worker thread" : "their worker threads") +
                "); every row of the others " + right + "\n";
        // The verdict above speaks of unstarted processors only, so those that were moved get a
        // line of their own.
        if (!moved.empty()) text += "not fully tested: " + movedList + movedWhy + "\n";
    } else if (!moved.empty()) {
        text += "verdict: NOT FULLY TESTED - " + movedList + movedWhy + "; every row rendered " +
                right + "\n";
    } else if (const std::vector<std::uint64_t> low = results.lowLoadProcessors(); !low.empty()) {
        text += "verdict: NOT FULLY TESTED - " +
                std::string(low.size() == 1 ? "processor " : "processors ") +
                formatProcessorList(low) + (low.size() == 1 ? " was" : " were") +
                " not kept busy for the whole test; every row rendered " + right + "\n";
    } else {
        text +=
            "verdict: STABLE - every row of " + runsText(results.runs.size()) + " " + right + "\n";
    }
    return text;
}

// With --variants: what was compared with what, and the rows without a majority.
std::string crossCheckText(const StressResults& results) {
    if (!results.crossCheck) return "";
    const CrossCheck& check = *results.crossCheck;
    // Translates a worker slot to the processor number users know and falls back to the slot
    // itself if it is out of range. The cast gives the type that %llu requires.
    const auto processorOf = [&](std::uint32_t slot) {
        return static_cast<unsigned long long>(
            slot < results.processors.size() ? results.processors[slot] : slot);
    };
    std::string text = format("scene variants of seed %llu (--replay %llu renders them again): ",
                              static_cast<unsigned long long>(check.seed),
                              static_cast<unsigned long long>(check.seed));
    text += format("%llu rows cross-checked, %llu unchecked\n",
                   static_cast<unsigned long long>(check.rowsChecked),
                   static_cast<unsigned long long>(check.rowsUnchecked));
    if (check.sameProcessor) {
        text += "one processor: each row was checked against a render in another form (" +
                check.otherForm +
                ") on the same processor, a weaker check than one by a second processor\n";
    }
    std::string pairs;
    for (const SlotPair& pair : check.pairs) {
        pairs += pairs.empty() ? "" : ", ";
        pairs +=
            format("%llu-%llu %llu %s", processorOf(pair.first), processorOf(pair.second),
                   static_cast<unsigned long long>(pair.rows), pair.rows == 1 ? "row" : "rows");
    }
    if (!pairs.empty()) text += "processors compared: " + pairs + "\n";
    std::string perProcessor;
    // The list ends at the highest slot that took part in a comparison; a processor beyond it is
    // missing here, while stressJson writes 0 for it.
    for (std::size_t slot = 0; slot < check.rowsCrossChecked.size(); ++slot) {
        perProcessor += perProcessor.empty() ? "" : ", ";
        perProcessor += format("%llu: %llu", processorOf(static_cast<std::uint32_t>(slot)),
                               static_cast<unsigned long long>(check.rowsCrossChecked[slot]));
    }
    if (!perProcessor.empty()) text += "rows cross-checked per processor: " + perProcessor + "\n";
    for (const NoMajority& none : check.noMajority) text += noMajorityText(none) + "\n";
    return text;
}

}  // namespace

// The verdict comes last, so it is the part left in view at the end of a long output.
std::string stressSummaryText(const StressResults& results) {
    return processorTableText(results) + conditionsText(results) + crossCheckText(results) +
           runsSummaryText(results) + verdictLinesText(results);
}

namespace {

// With --variants: the check by agreement; null for the pinned picture.
nlohmann::ordered_json crossCheckJson(const StressResults& results) {
    using nlohmann::ordered_json;
    // Becomes a JSON null, so the key crossCheck is present in the document of either kind of
    // test.
    if (!results.crossCheck) return nullptr;
    const CrossCheck& check = *results.crossCheck;
    const auto processorOf = [&](std::uint32_t slot) {
        return slot < results.processors.size() ? results.processors[slot] : slot;
    };
    ordered_json pairs = ordered_json::array();
    for (const SlotPair& pair : check.pairs) {
        // The JSON library reads a braced list as an object only if every element is a pair that
        // starts with a string. The outer list therefore becomes an object, while the inner lists
        // of two numbers stay arrays.
        pairs.push_back({{"processors", {processorOf(pair.first), processorOf(pair.second)}},
                         {"threads", {pair.first, pair.second}},
                         {"rows", pair.rows}});
    }
    ordered_json none = ordered_json::array();
    for (const NoMajority& row : check.noMajority)
        none.push_back({{"run", row.run}, {"row", row.row}, {"processors", row.processors}});
    return {{"seed", check.seed},
            {"secondRender", check.sameProcessor ? "same-processor-other-form" : "other-processor"},
            {"weakerCheck", check.sameProcessor},
            {"otherForm", textOrNull(check.otherForm)},
            {"rowsChecked", check.rowsChecked},
            {"rowsUnchecked", check.rowsUnchecked},
            {"pairs", pairs},
            {"noMajority", none}};
}

}  // namespace

// Builds the whole document in the order in which the keys are assigned, since ordered_json keeps
// insertion order. It copies exitStatus and the other totals as they stand, so it has to be called
// after runStress has set them.
nlohmann::ordered_json stressJson(const StressResults& results, const MachineInfo& machine) {
    using nlohmann::ordered_json;
    ordered_json doc = documentHead("stress", machine, results.conditions);
    doc["settings"] = {{"selection", results.selection},
                       {"processors", results.processors},
                       {"durationSeconds", results.durationSeconds},
                       {"stopOnError", results.stopOnError},
                       {"rowPauseMilliseconds", 0},
                       {"picture", results.crossCheck ? "variants" : "pinned"},
                       {"variantSeed", results.crossCheck ? ordered_json(results.crossCheck->seed)
                                                          : ordered_json(nullptr)}};
    doc["warnings"] = warningsJson(results.warnings);
    ordered_json runs = ordered_json::array();
    for (const StressRun& run : results.runs) {
        ordered_json wrong = ordered_json::array();
        for (const WrongRow& row : run.wrongRows) {
            wrong.push_back(
                {{"row", row.row},
                 {"thread", row.worker < 0 ? ordered_json(nullptr) : ordered_json(row.worker)},
                 {"processor", valueOrNull(row.processor)}});
        }
        runs.push_back({{"phase", "stress"},
                        {"run", run.number},
                        {"score", run.score},
                        {"wallSeconds", run.wallSeconds},
                        {"endSeconds", run.endSeconds},
                        {"verified", run.wrongRows.empty()},
                        {"wrongRowCount", run.wrongRows.size()},
                        {"wrongRows", wrong}});
        // These three keys exist only for varied runs; they are left out, not null, for runs
        // against the pinned picture.
        if (run.variant) {
            runs.back()["variant"] = *run.variant;
            runs.back()["rowsCrossChecked"] = run.rowsChecked;
            runs.back()["rowsUnchecked"] = run.rowsUnchecked;
        }
    }
    doc["runs"] = runs;
    // An array that holds one entry, or none when no run was scored.
    ordered_json summary = ordered_json::array();
    const std::vector<double> scores = scoresOf(results);
    if (!scores.empty()) {
        ordered_json entry = summaryJson("stress", results.processors.size(), summarize(scores));
        entry["score"]["first"] = scores.front();
        entry["score"]["last"] = scores.back();
        summary.push_back(entry);
    }
    doc["summary"] = summary;
    ordered_json table = ordered_json::array();
    for (const ProcessorTally& tally : results.tally) {
        // `tested` depends on finished runs, a started worker and its placement. Load is not part
        // of it: a lightly loaded processor is shown by its two shares here and by the reason
        // "low-load" under notFullyTested.
        table.push_back({{"processor", tally.processor},
                         {"thread", tally.worker},
                         {"rowsRendered", tally.rowsRendered},
                         {"rowsWrong", tally.rowsWrong},
                         {"tested", !results.runs.empty() && !tally.notStarted &&
                                        tally.rowsOffProcessor == 0 && !tally.unpinned},
                         {"rowsOffProcessor", tally.rowsOffProcessor},
                         {"loadedShare", valueOrNull(results.loadedShare(tally))},
                         {"rowsShareOfMedian", valueOrNull(results.rowsShareOfMedian(tally))},
                         {"minMHz", valueOrNull(tally.minMHz)},
                         {"maxMHz", valueOrNull(tally.maxMHz)}});
        if (results.crossCheck) {
            const std::vector<std::uint64_t>& checked = results.crossCheck->rowsCrossChecked;
            // rowsCrossChecked reaches only to the highest slot compared, so a worker beyond its
            // end gets 0 instead of a read past the vector.
            table.back()["rowsCrossChecked"] =
                tally.worker < checked.size() ? checked[tally.worker] : 0;
        }
    }
    doc["perProcessor"] = table;
    doc["crossCheck"] = crossCheckJson(results);
    doc["temperatureCelsius"] = {{"max", valueOrNull(results.maxTemperatureCelsius)},
                                 {"last", valueOrNull(results.lastTemperatureCelsius)},
                                 {"samples", results.conditionSamples}};
    doc["wrongRowCount"] = results.wrongRowCount();
    doc["unattributedWrongRows"] = results.unattributedWrongRows;
    doc["elapsedSeconds"] = results.elapsedSeconds;
    doc["cpuUseFraction"] = valueOrNull(results.cpuUseFraction);
    doc["timeUpDuringRun"] = results.timeUpDuringRun;
    doc["stopped"] = results.interrupted;
    doc["stoppedOnError"] = results.stoppedOnError;
    ordered_json untested = ordered_json::array();
    for (const UntestedProcessor& u : results.notFullyTested())
        untested.push_back({{"processor", u.processor}, {"reason", untestedReasonCode(u.reason)}});
    // notTested holds bare numbers of processors without a thread; notFullyTested repeats those
    // with a reason and adds the ones tested only in part.
    doc["notTested"] = results.notTested();
    doc["notFullyTested"] = untested;
    doc["verdict"] = stressVerdict(results);
    doc["error"] = textOrNull(results.error);
    doc["exitStatus"] = results.exitStatus;
    return doc;
}

}  // namespace quarn::cli
