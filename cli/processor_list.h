#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::cli {

// A processor list that cannot be read; what() says what is wrong with it, in words meant for
// the person who typed it.
class ProcessorListError : public std::invalid_argument {
   public:
    using std::invalid_argument::invalid_argument;
};

// Reads a list such as "0-3,8,10-11": comma-separated numbers and inclusive ranges, in the
// order given. Repeats are kept (several workers may share a processor). Throws
// ProcessorListError for an empty list, an empty item, a reversed range, a stray character
// or a number too large to be a processor.
std::vector<std::uint64_t> parseProcessorList(std::string_view text);

// The shortest list text for `processors` that parseProcessorList reads back the same:
// consecutive ascending runs of three or more become ranges ("0-3,8,10,11").
std::string formatProcessorList(const std::vector<std::uint64_t>& processors);

}  // namespace quarn::cli
