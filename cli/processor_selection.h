#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/system/topology.h"

namespace quarn::cli {

// A choice of processors that cannot be run, in words for the person who made it.
class SelectionError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

struct ProcessorChoice {
    std::vector<std::uint64_t> processors;  // one worker each, in this order
    std::string warning;                    // something the user should know, or ""
};

// The processors the options ask for. Throws SelectionError for a processor that does not
// exist or that this process may not run on, and when nothing is left to run on.
ProcessorChoice chooseProcessors(const Options& options, const Topology& topology);

// The warning for a list that names some processor more than once, or "" for one that does
// not: workers that share a processor take turns on it, so the score measures something else
// than one worker per processor and cannot be compared with other scores.
std::string repeatedProcessorsWarning(const std::vector<std::uint64_t>& processors);

}  // namespace quarn::cli
