// Every option's value reader on any text, alone and through the argument parser. The first
// byte of the input picks the option, the second whether the value comes as its own argument
// or after '='; the rest (up to a NUL, which no argument can hold) is the value. A value the
// parser accepts must be exactly what the option's own reader makes of it and within the
// option's range; one it refuses needs a message. It checks image paths against the file
// system, which writes nothing but a probe file of a fresh name, made where no file is and
// removed at once.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/files/image_file.h"
#include "cli/options.h"
#include "cli/processor_list.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_command_line.h"

using quarn::fuzz::require;

namespace {

const char* const kOptions[] = {"--cpus", "--runs", "--min-duration", "--image", "--stress"};

bool onlyDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string option = kOptions[data[0] % (sizeof kOptions / sizeof kOptions[0])];
    const bool joined = (data[1] & 1) != 0;
    std::string value(reinterpret_cast<const char*>(data + 2), size - 2);
    value = value.substr(0, value.find('\0'));

    // The readers on their own.
    const std::optional<double> duration = quarn::cli::parseDuration(value);
    require(!duration || (std::isfinite(*duration) && *duration > 0.0),
            "parseDuration gave a duration that is not finite and positive");
    const std::optional<double> seconds = quarn::cli::parseSeconds(value);
    require(!seconds || (std::isfinite(*seconds) && *seconds >= 0.0 &&
                         value.find_first_not_of("0123456789.") == std::string::npos),
            "parseSeconds took something other than digits and a point, or gave a bad number");
    std::optional<std::vector<std::uint64_t>> list;
    try {
        list = quarn::cli::parseProcessorList(value);
    } catch (const quarn::cli::ProcessorListError&) {
    }

    // The same value through the parser.
    std::vector<std::string> arguments{"quarn"};
    if (joined) {
        arguments.push_back(option + "=" + value);
    } else {
        arguments.push_back(option);
        arguments.push_back(value);
    }
    const quarn::fuzz::ParsedArguments parsed = quarn::fuzz::parseArguments(arguments);
    const quarn::cli::CommandLine& result = parsed.result;
    if (!result.options) {
        require(result.exitStatus == quarn::cli::kExitUsage,
                "a value was refused with another status");
        require(parsed.errWritten > 0, "a value was refused without a message");
        return 0;
    }
    const quarn::cli::Options& options = *result.options;
    require(parsed.errWritten == 0, "an accepted value with a complaint");
    if (option == "--cpus") {
        require(list.has_value() && options.cpus == *list, "--cpus differs from the list reader");
    } else if (option == "--runs") {
        require(onlyDigits(value) && options.runs && *options.runs >= 1 &&
                    std::stoull(value) == *options.runs,
                "--runs took a value that is not its whole number");
    } else if (option == "--min-duration") {
        const std::optional<double> minimum = quarn::cli::parseDuration(value, true);
        require(minimum.has_value() && options.minDurationSeconds == *minimum,
                "--min-duration differs from the duration reader");
    } else if (option == "--image") {
        require(options.image.has_value() && options.image->string() == value &&
                    quarn::cli::imagePathProblem(value).empty(),
                "--image took a path that the path check refuses");
    } else {
        require(duration.has_value() && options.stressSeconds == duration,
                "--stress differs from the duration reader");
    }
    return 0;
}
