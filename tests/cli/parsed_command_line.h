#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/options.h"

namespace quarn::cli {

// A command line read by the parser, and what the parser wrote.
struct Parsed {
    CommandLine line;
    std::string out;
    std::string err;
};

// `args` (without the command's name) through parseCommandLine.
inline Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quarn");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    CommandLine line =
        parseCommandLine(static_cast<int>(argv.size()), argv.data(), "quarn test", out, err);
    return {std::move(line), out.str(), err.str()};
}

}  // namespace quarn::cli
