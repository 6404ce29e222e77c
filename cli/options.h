#pragma once

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::cli {

class Invocation;  // cli/commands/subcommand.h

// Which processors get a worker.
enum class Selection {
    available,  // every processor the process may run on (the default)
    list,       // --cpus LIST
    single,     // --single: one worker
    physical,   // --physical: one worker per physical core
};

// Which mode of the run the options are for, as its results record it: the benchmark (the
// default), one of its scaling forms, the list of processors or the stability test. Each
// subcommand's RunMode (cli/commands/run_options.h) sets it; what runs is the subcommand's.
enum class Mode {
    benchmark,
    scaling,       // --scaling: one worker first, then the selection, and the ratio of the two
    scalingCurve,  // --scaling-curve: 1, 2, 4, ... workers up to the selection, and the efficiency
    listCpus,      // --list-cpus
    stress,        // --stress DURATION
};

struct Options {
    Mode mode = Mode::benchmark;
    Selection selection = Selection::available;
    std::vector<std::uint64_t> cpus;  // with Selection::list, in the order given
    // --runs N: exactly N runs (at least N with --min-duration). Without it and without
    // --min-duration the run is repeated until the median is stable (cli/modes/noise.h).
    std::optional<std::uint32_t> runs;
    double minDurationSeconds = 0.0;
    std::optional<std::filesystem::path> image;
    // -q, --quiet: no progress display (what standard output shows is in Reporting).
    bool quiet = false;
    // With Mode::stress, the DURATION: the run is repeated until it is over, every row checked.
    std::optional<double> stressSeconds;
    bool stopOnError = false;  // --stop-on-error, with --stress
    // --variants: the stability test renders a fresh scene variant each run, twice on
    // different processors, and compares (cli/modes/varied_stress.h). --replay SEED: the
    // variants of that seed (implies --variants).
    bool variants = false;
    std::optional<std::uint64_t> replaySeed;
};

// "30s", "5m", "1h" or a bare number of seconds, more than 0 (or 0 itself with `allowZero`)
// and finite in seconds; nothing for anything else. Every duration option reads this way.
std::optional<double> parseDuration(const std::string& text, bool allowZero = false);
// A whole number from 1 to 2^32 - 1 in decimal digits only (leading zeros allowed); nothing
// for anything else.
std::optional<std::uint32_t> parseRunCount(const std::string& text);
// A whole number from 0 to 2^64 - 1 in decimal digits only; nothing for anything else.
std::optional<std::uint64_t> parseVariantSeed(const std::string& text);
// A number of seconds, 0 or more, written with digits and at most a decimal point; nothing
// for anything else (a sign, a blank, an exponent).
std::optional<double> parseSeconds(const std::string& text);

// A file that a file format writes (cli/reporters/formats.h), and the option that named it.
struct ReportFile {
    std::string option;  // as "--output"
    std::filesystem::path path;
};

// What the command line asks of the output, and so which reporters hear the results. The
// parser reads it also from a command line it refuses, so that the failure is told in the
// formats that were asked for.
struct Reporting {
    const char* mode = "benchmark";  // the document's mode: "benchmark", "stress", "list-cpus"
    bool json = false;               // --json: the document on standard output
    bool quiet = false;              // -q, --quiet: the score alone
    std::vector<ReportFile> files;   // --output FILE and every other file format given
};

// The result of reading the command line: what to do with its arguments, or an exit status
// for when the command line was fully handled already (help and version printed, or a
// message on standard error for a bad one).
struct CommandLine {
    // What the subcommand the command line named (run's when it named none) read from it,
    // which runs it; also set for a bad command line.
    std::shared_ptr<const Invocation> invocation;
    std::optional<Options> options;  // for a mode of the run
    Reporting reporting;             // for a mode of the run, also when refused
    // Whether the command line was handled already, and its status: help or version printed
    // (0), or the message for a bad command line written (2).
    bool handled = false;
    int exitStatus = 0;
    // For a bad command line, the mistake alone (without the command's name or the hint).
    std::string error;
};

// `versionText` is what --version prints. Help and version go to `out`, the message about a
// bad command line to `err`; nothing else is written and the process is never ended.
CommandLine parseCommandLine(int argc, const char* const* argv, const std::string& versionText,
                             std::ostream& out = std::cout, std::ostream& err = std::cerr);

}  // namespace quarn::cli
