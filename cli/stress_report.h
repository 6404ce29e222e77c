#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/picture_check.h"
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
    // The lowest and highest clock sampled during the test, where the system reports one.
    std::optional<double> minMHz;
    std::optional<double> maxMHz;
};

struct StressRun {
    std::uint32_t number = 0;
    float score = 0.0f;
    double wallSeconds = 0.0;
    std::vector<WrongRow> wrongRows;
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
    std::vector<std::string> warnings;        // as printed on standard error
    std::string error;                        // why the test failed, "" when it did not
    // The hottest processor sensor over the samples taken during the test, and the last one.
    std::optional<double> maxTemperatureCelsius;
    std::optional<double> lastTemperatureCelsius;
    std::uint32_t conditionSamples = 0;
    // The process's processor time over (elapsed time x processors tested): how fully the
    // test kept its processors busy. Empty when the system gives no process times.
    std::optional<double> cpuUseFraction;
    int exitStatus = 0;

    std::uint64_t wrongRowCount() const;
    bool stable() const { return wrongRowCount() == 0; }
    // The processors whose worker could not be started in some run, in slot order: they were
    // not (fully) tested, whatever the other rows say.
    std::vector<std::uint64_t> notTested() const;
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

// Adds a sample of the clocks and the temperature taken while the test ran.
void addConditionsSample(StressResults& results, const RunConditions& sample);

// Notes that the workers of `slots` could not be started in a run.
void markNotStarted(StressResults& results, const std::vector<std::uint32_t>& slots);

// "stable", "unstable", "incomplete" (stable, but some processors not tested) or "not
// tested" (no run finished): the verdict of --json and --quiet.
std::string stressVerdict(const StressResults& results);
// "WRONG ROW: run 3, row 17, worker 1, processor 5".
std::string wrongRowText(const WrongRow& wrong);
// "run 3: score 123, 480 rows verified (41.2 s)" or with the count of wrong rows; "no
// score" for a run that had workers missing (a negative score).
std::string stressRunText(const StressRun& run, std::uint64_t rows);
// "run 3: ..., 0:41 of 5:00 elapsed, 4:19 left": the line after each run.
std::string stressProgressText(double elapsedSeconds, double durationSeconds);
// The per-processor table, the scores and the verdict.
std::string stressSummaryText(const StressResults& results);
// The --json document of a stability test (fields described in the README).
nlohmann::ordered_json stressJson(const StressResults& results, const MachineInfo& machine);

}  // namespace quarn::cli
