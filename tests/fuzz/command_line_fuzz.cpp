// The command's argument parser on any arguments: the input is split at NUL bytes into the
// arguments after the program name. The parser must return (never end the process or throw)
// with either options that hold together or exit status 0 (help, version) or 2 (refused, with a
// message). It checks image and output paths against the file system, which writes nothing
// but a probe file of a fresh name, made where no file is and removed at once.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands/subcommand.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_command_line.h"

using quarn::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments{"quarn"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 0) arguments.push_back(current);
    const quarn::fuzz::ParsedArguments parsed = quarn::fuzz::parseArguments(arguments);
    const quarn::cli::CommandLine& result = parsed.result;

    if (result.options) {
        const quarn::cli::Options& options = *result.options;
        require(result.exitStatus == quarn::cli::kExitSuccess, "options with a failure status");
        require(parsed.errWritten == 0, "accepted options with a complaint");
        require((options.selection == quarn::cli::Selection::list) == !options.cpus.empty(),
                "a processor list without the list selection, or the other way round");
        require(!options.runs || *options.runs >= 1, "--runs below 1 was accepted");
        require(std::isfinite(options.minDurationSeconds) && options.minDurationSeconds >= 0.0,
                "a --min-duration that is no number of seconds was accepted");
        require(!(options.mode == quarn::cli::Mode::listCpus &&
                  options.selection != quarn::cli::Selection::available),
                "--list-cpus with a processor selection was accepted");
    } else if (!result.handled) {
        require(result.invocation != nullptr && !result.invocation->reporting(),
                "no options for a mode of the run");
        require(result.exitStatus == quarn::cli::kExitSuccess && parsed.errWritten == 0,
                "a subcommand's arguments taken with a complaint");
    } else if (result.exitStatus == quarn::cli::kExitUsage) {
        require(parsed.errWritten > 0, "a command line was refused without a message");
    } else {
        require(result.exitStatus == quarn::cli::kExitSuccess, "an exit status other than 0 or 2");
        require(parsed.outWritten > 0, "help or version printed nothing");
    }
    return 0;
}
