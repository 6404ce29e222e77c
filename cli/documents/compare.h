#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/documents/document_reader.h"
#include "cli/options.h"

// `quarn compare A.json B.json ...`: the scores of result documents set side by side, each
// later document against the first, with a confidence interval for their ratio.
namespace quarn::cli {

// `quarn compare [--json] A.json B.json ...`
struct CompareArguments {
    std::vector<std::string> documents;
    bool json = false;
};

// Documents that cannot be compared with each other: its message says why, naming the files.
struct CompareError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The runs of one phase of a document. Only runs that rendered the correct picture and have
// a score (above 0) are compared; the others are counted.
struct PhaseRuns {
    std::vector<double> scores;    // of the runs compared
    std::size_t unverified = 0;    // left out: their picture was wrong
    std::size_t withoutScore = 0;  // left out: no score (0 or below)
    std::size_t leftOut() const { return unverified + withoutScore; }
};

// What a comparison reads from one --json document of a benchmark run.
struct ResultDocument {
    std::string name;                               // as given on the command line
    std::map<std::string, PhaseRuns> phases;        // by phase name
    std::string pictureSha256;                      // of the workload's correct picture
    std::map<std::string, std::string> conditions;  // flattened tool, library, machine, ...
    std::vector<DocumentWarning> warnings;          // as the document recorded them
};

// Reads the document in `file` (schema version 1 or 2). Throws DocumentError for a file that
// is no result document of a benchmark run, has a field missing or of the wrong type, or has
// no run at all; DocumentReadError when reading fails. Holds the runs' scores and the
// conditions only: memory grows with the number of runs, by a few bytes each.
ResultDocument readResultDocument(const std::filesystem::path& file);
// The same for a document in memory, `name` standing for its file.
ResultDocument readResultDocumentText(std::string_view text, const std::string& name);

// "b.json: 2 of 7 runs left out: 1 not verified (...), 1 without a score"; none when every
// run is compared.
std::optional<std::string> leftOutNote(const ResultDocument& document);

struct Interval {
    double low = 0.0;
    double high = 0.0;
};

// One phase of one document against the same phase of the first.
struct PhaseComparison {
    std::string phase;
    double baseMedian = 0.0;
    double otherMedian = 0.0;
    std::size_t baseRuns = 0;
    std::size_t otherRuns = 0;
    std::size_t baseRunsLeftOut = 0;
    std::size_t otherRunsLeftOut = 0;
    double ratio = 0.0;        // otherMedian / baseMedian
    Interval interval;         // 95 % percentile-bootstrap interval of the ratio
    bool enoughRuns = false;   // at least kMinRunsToJudge in both
    bool significant = false;  // enoughRuns and the interval leaves out 1
};

struct ConditionDifference {
    std::string key;
    std::string base;
    std::string other;  // "(absent)" where one document lacks the key
};

struct DocumentComparison {
    std::string base;
    std::string other;
    std::vector<PhaseComparison> phases;
    std::vector<ConditionDifference> differences;
    std::vector<DocumentWarning> baseWarnings;  // recorded in the documents
    std::vector<DocumentWarning> otherWarnings;
};

inline constexpr std::size_t kMinRunsToJudge = 3;
inline constexpr std::uint32_t kBootstrapResamples = 10000;

// Median of the values (the mean of the middle two for an even count); 0 for none.
double median(std::vector<double> values);

// The median of one bootstrap resample of `sorted` (ascending, not empty): of as many values
// drawn from it with replacement as it holds. Drawn in constant time, from the distribution of
// the middle order statistics, rather than by drawing every value.
double resampledMedian(const std::vector<double>& sorted, std::mt19937_64& generator);

// The 95 % interval of median(other) / median(base) from resampling both sets of runs with
// replacement, with a fixed seed so that the same documents always give the same interval.
Interval bootstrapRatioInterval(const std::vector<double>& base, const std::vector<double>& other);

// Compares every document after the first with the first. Throws CompareError for documents
// of different workloads (another correct picture), with no phase in common, or with a phase
// in common that one of them has no run left to compare of.
std::vector<DocumentComparison> compareDocuments(const std::vector<ResultDocument>& documents);

std::string comparisonText(const std::vector<DocumentComparison>& comparisons);
// The --json document; `warnings` are the comparison's own (runs left out).
nlohmann::ordered_json comparisonJson(const std::vector<DocumentComparison>& comparisons,
                                      const std::vector<std::string>& warnings = {});
// The --json document of a comparison that failed: no comparisons, the error and the status.
nlohmann::ordered_json comparisonFailureJson(const std::string& error, int exitStatus,
                                             const std::vector<std::string>& warnings = {});

// The whole subcommand; returns the exit status (0 compared, 2 a bad command line or
// documents that cannot be read or compared, 1 when the system failed to read a file).
int runCompare(const CompareArguments& arguments);
// A command line of the subcommand that could not be read (its message already written):
// for --json, the failure document of `error`. Returns the exit status.
int compareCommandLineFailure(const std::string& error, bool asJson);

}  // namespace quarn::cli
