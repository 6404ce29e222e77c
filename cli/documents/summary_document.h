#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// What `quarn summarize` keeps of one result document (a benchmark run or a stability test):
// a few fields, so that the documents of a whole fleet are read one at a time and only this
// small record of each stays in memory.
namespace quarn::cli {

// A document that cannot be summarised: the message names the file and the field.
struct SummaryInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How often a document warns with one code; the code is "" for a warning that has none
// (schema version 1 warnings are plain text).
struct WarningCount {
    std::string code;
    std::uint32_t count = 0;
};

struct NodeRecord {
    std::string file;  // as given, or found in a folder given
    // The job engine's node name where one ran the command, else the host name, else the
    // file's name without its extension.
    std::string node;
    std::string hostName;   // "" when the document does not say
    std::string machineId;  // "" when the document does not say
    std::string job;        // "slurm job 12_3", "kubernetes pod screen-3-x7", or ""
    std::string mode;       // "benchmark" or "stress" (the stability test)
    // The stability test's verdict; for a benchmark the picture's ("verified", "mismatch",
    // "none"); "" for a document of a command that failed before it ran.
    std::string verdict;

    // The median score of the phase with the most workers, and those workers; no score when
    // no run finished.
    std::optional<double> score;
    std::uint64_t workers = 0;
    // What makes two scores comparable besides the worker count.
    std::string workload;        // the correct picture's SHA-256, "" when not recorded
    std::string instructionSet;  // the tracer's form
    std::string processorModel;  // the processor's brand text
    // False when a warning says the score cannot be compared (the processor list repeats a
    // processor): such a score is shown but kept out of its group's statistics.
    bool comparable = true;

    std::uint64_t wrongRows = 0;                 // over every run
    std::vector<std::uint64_t> wrongProcessors;  // the processors that rendered them, ascending
    bool wrongRowsUnattributed = false;          // some wrong row has no processor noted
    std::vector<std::uint64_t> notTested;        // ascending
    std::string notTestedReason;                 // the first reason the document gives, or ""

    // Wrong rows on each processor the runs were given (0 where every row was right) and on
    // each other processor a wrong row names, by processor ascending; rows that name none are
    // wrongRows less these.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> wrongRowsPerProcessor;

    // When and how long, for the metrics of a fleet: the time its conditions were read (just
    // before its first run; "" when they were not), and how long it took (the stability
    // test's elapsed time, a benchmark's runs one after another; none when it does not say).
    std::string timestampUtc;
    std::optional<double> durationSeconds;
    std::string toolVersion;  // the version of quarn that wrote it, "" when not recorded

    std::string error;  // the document's error, "" when none
    std::optional<int> exitStatus;
    bool stopped = false;  // ended by a signal
    std::vector<WarningCount> warnings;

    // How many processors the machine has (machine.logicalProcessors) and how many the test
    // ran on (settings.processors, each once); 0 when the document does not say.
    std::uint64_t machineProcessors = 0;
    std::uint64_t testedProcessors = 0;

    // Entries that stand for no readable document: a file that could not be read (the
    // reason, its node named after the file), or an expected node that wrote none.
    std::string unreadable;
    bool missing = false;

    // True when the machine computed wrongly: a wrong row, a wrong picture or exit status 3.
    bool computedWrongly() const;
};

// Reads the record of one parsed document; `file` names it in messages. Throws
// SummaryInputError for a document that is not a benchmark or stability document of schema
// version 1 or 2, or whose fields have the wrong types (the message names the field, e.g.
// "runs[2].wrongRows[0].processor").
NodeRecord readNodeRecord(const nlohmann::json& document, const std::string& file);

// Reads, parses and records one file. Throws SummaryInputError for a file that cannot be
// read, is not JSON, or fails as readNodeRecord does.
NodeRecord readNodeFile(const std::filesystem::path& file);

}  // namespace quarn::cli
