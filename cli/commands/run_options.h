#pragma once

#include <memory>

#include "cli/commands/subcommand.h"
#include "cli/options.h"

// What the modes of the run (run, stress, list-cpus, scaling) share: their options, their
// parser, and quarn itself, which runs the benchmark and takes the modes' older flags.
namespace quarn::cli {

class Reporter;

// The options of the run, as bits: each mode takes some of them, and its parser declares
// only those, so that no table of conflicting options is kept.
enum RunOption : unsigned {
    kCpus = 1u << 0,
    kSingle = 1u << 1,
    kPhysical = 1u << 2,
    kRuns = 1u << 3,
    kMinDuration = 1u << 4,
    kImage = 1u << 5,
    kFiles = 1u << 6,  // --output and every other file format
    kJson = 1u << 7,
    kQuiet = 1u << 8,
    kStopOnError = 1u << 9,
    kDuration = 1u << 10,  // the stability test's DURATION, a positional argument
    kCurve = 1u << 11,     // scaling's --curve: Mode::scalingCurve
    kAliases = 1u << 12,   // the modes' old flags, on `quarn` itself
    kVariants = 1u << 13,  // the stability test's --variants and --replay SEED
};
constexpr unsigned kEveryFormat = kFiles | kJson | kQuiet;

// What the run's help closes with: its defaults, its score and its exit statuses.
extern const char* const kRunFooter;

// A mode of the run, as its subcommand's file defines it.
struct RunMode {
    Mode mode;             // what its results record
    unsigned options;      // the RunOption bits it takes
    const char* document;  // the document's mode: "benchmark", "stress" or "list-cpus"
    // Runs `options` (read by this mode's parser), telling `reporter` the results; returns the
    // exit status.
    int (*run)(const Options& options, const Reporting& reporting, Reporter& reporter);
};

// The modes that have an older flag on quarn itself, each defined in its subcommand's file.
extern const RunMode kBenchmarkRun;
extern const RunMode kStressRun;
extern const RunMode kListCpusRun;
extern const RunMode kScalingRun;

// The parser of `mode`'s subcommand: its options on `app`.
std::unique_ptr<Invocation> declareRunMode(CLI::App& app, const RunMode& mode);
// The same as the parser of a subcommand's entry.
template <const RunMode& mode>
std::unique_ptr<Invocation> declareMode(CLI::App& app) {
    return declareRunMode(app, mode);
}
// The parser of quarn itself: the benchmark's options, every other mode's, and the older
// flags that stand for those modes.
std::unique_ptr<Invocation> declareQuarnItself(CLI::App& app);

}  // namespace quarn::cli
