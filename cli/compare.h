#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

// `quarn compare A.json B.json ...`: the scores of result documents set side by side, each
// later document against the first, with a confidence interval for their ratio.
namespace quarn::cli {

// A document that cannot be compared: its message says why, naming the file.
struct CompareError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a comparison reads from one --json document of a benchmark run.
struct ResultDocument {
    std::string name;                                   // as given on the command line
    std::map<std::string, std::vector<double>> scores;  // phase -> the scores of its runs
    std::string pictureSha256;                          // of the workload's correct picture
    std::map<std::string, std::string> conditions;  // flattened tool, library, machine, conditions
};

// Reads a document; throws CompareError for one of another schema version or mode, without
// runs, or not JSON.
ResultDocument readResultDocument(const nlohmann::json& document, const std::string& name);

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
};

inline constexpr std::size_t kMinRunsToJudge = 3;
inline constexpr std::uint32_t kBootstrapResamples = 10000;

// Median of the values (the mean of the middle two for an even count); 0 for none.
double median(std::vector<double> values);

// The 95 % interval of median(other) / median(base) from resampling both sets of runs with
// replacement, with a fixed seed so that the same documents always give the same interval.
Interval bootstrapRatioInterval(const std::vector<double>& base, const std::vector<double>& other);

// Compares every document after the first with the first. Throws CompareError for documents
// of different workloads (another correct picture) or with no phase in common.
std::vector<DocumentComparison> compareDocuments(const std::vector<ResultDocument>& documents);

std::string comparisonText(const std::vector<DocumentComparison>& comparisons);
nlohmann::ordered_json comparisonJson(const std::vector<DocumentComparison>& comparisons);

// The whole subcommand: arguments after "compare"; returns the exit status (0 compared, 2 bad
// command line or documents that cannot be compared, 1 a file that cannot be read).
int runCompare(const std::vector<std::string>& arguments);

}  // namespace quarn::cli
