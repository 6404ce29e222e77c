#pragma once

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace quarn::cli {

// Which processors get a worker.
enum class Selection {
    available,  // every processor the process may run on (the default)
    list,       // --cpus LIST
    single,     // --single: one worker
    physical,   // --physical: one worker per physical core
};

struct Options {
    Selection selection = Selection::available;
    std::vector<std::uint64_t> cpus;  // with Selection::list, in the order given
    bool scaling = false;       // one worker first, then the selection, and the ratio of the two
    bool scalingCurve = false;  // 1, 2, 4, ... workers up to the selection, and the efficiency
    bool listCpus = false;
    // --runs N: exactly N runs (at least N with --min-duration). Without it and without
    // --min-duration the run is repeated until the median is stable (cli/noise.h).
    std::optional<std::uint32_t> runs;
    double minDurationSeconds = 0.0;
    std::optional<std::filesystem::path> image;
    bool json = false;
    // --output FILE: the JSON document also written to FILE, whole or not at all.
    std::optional<std::filesystem::path> output;
    bool quiet = false;
    // --stress DURATION: repeat the run until DURATION is over, checking every row.
    std::optional<double> stressSeconds;
    bool stopOnError = false;  // --stop-on-error, with --stress
};

// "30s", "5m", "1h" or a bare number of seconds, more than 0 (or 0 itself with `allowZero`)
// and finite in seconds; nothing for anything else. Every duration option reads this way.
std::optional<double> parseDuration(const std::string& text, bool allowZero = false);
// A whole number from 1 to 2^32 - 1 in decimal digits only (leading zeros allowed); nothing
// for anything else.
std::optional<std::uint32_t> parseRunCount(const std::string& text);
// A number of seconds, 0 or more, written with digits and at most a decimal point; nothing
// for anything else (a sign, a blank, an exponent).
std::optional<double> parseSeconds(const std::string& text);

// The result of reading the command line: either options to run with, or an exit status
// for when the command line was fully handled already (help and version printed, or a
// message on standard error for a bad one).
struct CommandLine {
    std::optional<Options> options;
    int exitStatus = 0;
};

// `versionText` is what --version prints. Help and version go to `out`, the message about a
// bad command line to `err`; nothing else is written and the process is never ended.
CommandLine parseCommandLine(int argc, const char* const* argv, const std::string& versionText,
                             std::ostream& out = std::cout, std::ostream& err = std::cerr);

}  // namespace quarn::cli
