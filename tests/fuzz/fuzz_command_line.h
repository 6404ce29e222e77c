#pragma once

// The command's parser run on arguments by a fuzz target, with what it wrote counted.

#include <ostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "tests/fuzz/fuzz_check.h"

namespace quarn::fuzz {

struct ParsedArguments {
    cli::CommandLine result;
    std::size_t outWritten = 0;  // characters of help and version
    std::size_t errWritten = 0;  // characters of complaints
};

// `arguments` from the program's name on, through parseCommandLine.
inline ParsedArguments parseArguments(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    CountingBuffer outText;
    CountingBuffer errText;
    std::ostream out(&outText);
    std::ostream err(&errText);
    ParsedArguments parsed;
    parsed.result = cli::parseCommandLine(static_cast<int>(argv.size()), argv.data(),
                                          "quarn 0.0.0 (fuzzing)", out, err);
    parsed.outWritten = outText.written;
    parsed.errWritten = errText.written;
    return parsed;
}

}  // namespace quarn::fuzz
