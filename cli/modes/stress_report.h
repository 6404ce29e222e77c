#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/modes/picture_check.h"
#include "cli/modes/run_report.h"
#include "cli/results.h"

namespace quarn::cli {

// A row that came out wrong in a stability run, and who rendered it.
struct WrongRow {
    std::uint32_t run = 0;
    std::uint64_t row = 0;
    std::int32_t worker = -1;                // slot in the processor list; -1: not known
    std::optional<std::uint64_t> processor;  // that slot's logical processor
};

// One worker's processor over all runs of a stability test.
struct ProcessorTally {
    std::uint32_t worker = 0;
    std::uint64_t processor = 0;
    std::uint64_t rowsRendered = 0;
    std::uint64_t rowsWrong = 0;
    bool notStarted = false;  // the system would not start this worker's thread in some run
    // Rows this worker finished away from its processor (the system moved it, or would not
    // pin it there) over all runs: then its processor was not tested for the whole test.
    std::uint64_t rowsOffProcessor = 0;
    bool unpinned = false;  // in some run the system would not pin it to its processor
    // The lowest and highest clock sampled during the test, where the system reports one.
    std::optional<double> minMHz;
    std::optional<double> maxMHz;
};

// A processor counts as loaded for the whole test when both of these hold (measured on a
// machine with every processor busy; see the stability test's section in
// docs/stability-and-fleets.md):
// - its worker was on it for at least this share of the time the runs rendered. The share is
//   the process's processor time over that time, shared out among the workers by the rows each
//   rendered: a stopped process lowers every processor's share, a worker that shared its
//   processor with other work lowers its own.
inline constexpr double kLoadedShare = 0.9;
// - it rendered at least this share of the rows of the median processor.
inline constexpr double kRowsShareOfMedian = 0.9;

// Why a processor was not (fully) tested, as the document's `notFullyTested` codes it.
enum class UntestedReason {
    noThread,  // "no-thread": the system would not start its worker thread
    moved,     // "moved": its worker ran elsewhere for part of the test
    lowLoad,   // "low-load": its worker was not kept busy for the whole test
    noRun,     // "no-run": no run was finished
};
struct UntestedProcessor {
    std::uint64_t processor = 0;
    UntestedReason reason = UntestedReason::noThread;
};
// "no-thread", "moved", "low-load", "no-run".
const char* untestedReasonCode(UntestedReason reason);

// A row whose renders found no majority: the processors that disagree over it.
struct NoMajority {
    std::uint32_t run = 0;
    std::uint64_t row = 0;
    std::vector<std::uint64_t> processors;
};

// Two worker slots whose renders of the same rows were compared, and how many rows.
struct SlotPair {
    std::uint32_t first = 0;  // first <= second
    std::uint32_t second = 0;
    std::uint64_t rows = 0;
};

// The check by agreement of a stability test over scene variants (--variants): each run's
// variant is rendered twice, each row on another processor the second time, and the rows
// compared.
struct CrossCheck {
    std::uint64_t seed = 0;  // the variants' seed (--replay SEED renders them again)
    // One processor: the second render ran in another form on the same processor, which
    // catches less than a second processor does.
    bool sameProcessor = false;
    // The form of the second render on one processor, and of the renders that settle a
    // dispute on two; "" when none.
    std::string otherForm;
    std::vector<std::uint64_t> rowsCrossChecked;  // per worker slot
    std::vector<SlotPair> pairs;                  // in order of first appearance
    std::uint64_t rowsChecked = 0;                // rows compared, each once
    std::uint64_t rowsUnchecked = 0;  // rows of the runs that no second processor rendered
    std::vector<NoMajority> noMajority;
};

struct StressRun {
    std::uint32_t number = 0;
    float score = 0.0f;
    double wallSeconds = 0.0;
    std::vector<WrongRow> wrongRows;
    // When its rows were all done, from the start of the test: runs overlap (the next begins
    // as this one's last rows are rendered), so their wall times do not add up to this.
    double endSeconds = 0.0;
    // With --variants: the run's scene variant, and its rows compared and not compared.
    std::optional<std::uint64_t> variant;
    std::uint64_t rowsChecked = 0;
    std::uint64_t rowsUnchecked = 0;
};

struct StressResults {
    double durationSeconds = 0.0;
    bool stopOnError = false;
    std::vector<std::uint64_t> processors;    // worker slot i runs on processors[i]
    std::vector<ProcessorTally> tally;        // one per worker slot
    std::vector<StressRun> runs;              // the finished runs
    std::uint64_t unattributedWrongRows = 0;  // wrong rows no worker is noted for
    double elapsedSeconds = 0.0;
    bool timeUpDuringRun = false;  // the duration ended inside the last run, which was finished
    bool interrupted = false;      // Ctrl-C: the run in progress was dropped
    bool stoppedOnError = false;
    std::string selection = "list";           // how the processors were chosen (selectionName)
    std::optional<RunConditions> conditions;  // read just before the first run
    std::vector<Warning> warnings;            // as printed on standard error
    std::string error;                        // why the test failed, "" when it did not
    // The hottest processor sensor over the samples taken during the test, and the last one.
    std::optional<double> maxTemperatureCelsius;
    std::optional<double> lastTemperatureCelsius;
    std::uint32_t conditionSamples = 0;
    // The process's processor time over (elapsed time x processors tested): how fully the
    // test kept its processors busy. Empty when the system gives no process times.
    std::optional<double> cpuUseFraction;
    int exitStatus = 0;
    std::optional<CrossCheck> crossCheck;  // with --variants

    std::uint64_t wrongRowCount() const;
    // No wrong row, and (with --variants) no row without a majority.
    bool stable() const {
        return wrongRowCount() == 0 && (!crossCheck || crossCheck->noMajority.empty());
    }
    // The processors whose worker could not be started in some run, in slot order: they were
    // not (fully) tested, whatever the other rows say.
    std::vector<std::uint64_t> notTested() const;
    // The processors whose worker was not on its processor for some rows, in slot order.
    std::vector<std::uint64_t> movedOff() const;
    // The share of the rendering time that `worker` was on its processor (see
    // kLoadedShare); empty when the system gives no process times or no row was rendered.
    std::optional<double> loadedShare(const ProcessorTally& worker) const;
    // Its rows over the median processor's; empty when the median rendered none.
    std::optional<double> rowsShareOfMedian(const ProcessorTally& worker) const;
    // Its worker was not kept busy for the whole test: either share under its threshold.
    bool lowLoad(const ProcessorTally& worker) const;
    // The processors whose worker was started but not kept busy, in slot order.
    std::vector<std::uint64_t> lowLoadProcessors() const;
    // Every processor not tested at full load for the whole test, each once with the first
    // reason that applies (no thread, no run, moved, low load); empty for a full test. The
    // verdict of a test with wrong rows, or of one that was stopped, is those instead.
    std::vector<UntestedProcessor> notFullyTested() const;
};

// Starts the tally: one record per entry of `processors`.
StressResults startStress(double durationSeconds, bool stopOnError,
                          const std::vector<std::uint64_t>& processors);

// Adds one finished run: `owners[row]` is the worker slot that rendered the row (-1 when not
// known). Every row of `check.mismatchedRows` becomes a WrongRow of the run, counted on its
// processor. Returns the run as added.
const StressRun& addStressRun(StressResults& results, std::uint32_t number, float score,
                              double wallSeconds, const PictureCheck& check,
                              const std::vector<std::int32_t>& owners);

// One run of the variants' stability test, checked: the owners of its first and second
// renders (slot per row, -1: not rendered), every render's owners (the load), and the
// outcome of each disputed row: the slots outvoted, or without a majority the slots that
// disagree.
struct VariedRunRecord {
    std::uint32_t number = 0;
    std::uint64_t variant = 0;
    float score = -1.0f;
    double wallSeconds = 0.0;
    std::vector<std::int32_t> firstOwners;
    std::vector<std::int32_t> secondOwners;
    std::vector<std::vector<std::int32_t>> renders;
    struct Dispute {
        std::uint64_t row = 0;
        bool majority = false;
        std::vector<std::int32_t> slots;
    };
    std::vector<Dispute> disputes;
};
// Adds it to `results` (whose crossCheck is set): the rows rendered per slot, the rows
// checked and unchecked, the pairs compared, a WrongRow per outvoted slot of a row, and the
// rows without a majority. Returns the run as added.
const StressRun& addVariedRun(StressResults& results, const VariedRunRecord& record);

// Adds a sample of the clocks and the temperature taken while the test ran.
void addConditionsSample(StressResults& results, const RunConditions& sample);

// Notes that the workers of `slots` could not be started in a run.
void markNotStarted(StressResults& results, const std::vector<std::uint32_t>& slots);

// Notes where the workers of a finished run ran: `workers` as the run's report gives them.
void addPlacements(StressResults& results, const std::vector<WorkerLine>& workers);

// The verdict of --json and --quiet: "unstable" (a wrong row; it outranks the rest),
// "stopped" (ended by a signal), "incomplete" (some processor not tested at full load for
// the whole test, notFullyTested) or "stable".
std::string stressVerdict(const StressResults& results);
// Each processor not kept busy for the whole test with its two shares, "" when none; for the
// low-load warning.
std::string lowLoadText(const StressResults& results);
// "WRONG ROW: run 3, row 17, worker 1, processor 5".
std::string wrongRowText(const WrongRow& wrong);
// "NO MAJORITY: run 3, row 17, processors 2 and 5 disagree and no other render sides with
// either".
std::string noMajorityText(const NoMajority& none);
// "run 3: score 123, 480 rows verified (41.2 s)" or with the count of wrong rows; "no
// score" for a run that had workers missing (a negative score). A run of --variants names
// its variant and the rows cross-checked instead.
std::string stressRunText(const StressRun& run, std::uint64_t rows);
// "run 3: ..., 0:41 of 5:00 elapsed, 4:19 left": the line after each run.
std::string stressProgressText(double elapsedSeconds, double durationSeconds);
// The per-processor table, the scores and the verdict.
std::string stressSummaryText(const StressResults& results);
// The --json document of a stability test (fields described in the README).
nlohmann::ordered_json stressJson(const StressResults& results, const MachineInfo& machine);

}  // namespace quarn::cli
