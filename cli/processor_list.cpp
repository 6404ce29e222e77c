/*
 * Converts between the text form of a processor list and the numbers it stands for. The parser
 * cuts the text at commas and reads each item as a number or an inclusive range, throwing at the
 * first item it cannot read, so a caller gets the whole list or none of it. The formatter goes the
 * other way and keeps the order and the repeats.
 */
#include "cli/processor_list.h"

namespace quarn::cli {

namespace {

// Far above any machine's processor count, and small enough that a range never makes a list
// that does not fit in memory.
constexpr std::uint64_t kLargestProcessor = 65535;

std::uint64_t readNumber(std::string_view& text, std::string_view item) {
    std::size_t digits = 0;
    std::uint64_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
        // Tested after every digit, so value is at most 65535 before the next multiplication and
        // cannot overflow, however many digits follow.
        if (value > kLargestProcessor) {
            throw ProcessorListError("processor number in \"" + std::string(item) +
                                     "\" is too large (at most " +
                                     std::to_string(kLargestProcessor) + ")");
        }
        ++digits;
    }
    if (digits == 0) {
        throw ProcessorListError("\"" + std::string(item) +
                                 "\" is not a processor number or a range such as 0-3");
    }
    // Moves the caller's view past the digits, leaving it empty, at a '-' or at a stray character
    // that the caller rejects.
    text.remove_prefix(digits);
    return value;
}

}  // namespace

std::vector<std::uint64_t> parseProcessorList(std::string_view text) {
    if (text.empty()) throw ProcessorListError("the processor list is empty");
    std::vector<std::uint64_t> processors;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Catches a leading, doubled or trailing comma: after the comma in "3," start equals the
        // text's length and substr gives an empty view.
        if (item.empty()) {
            throw ProcessorListError("the processor list \"" + std::string(text) +
                                     "\" has an empty item");
        }
        std::string_view rest = item;
        const std::uint64_t first = readNumber(rest, item);
        // A lone number counts as a range of one, so one loop serves both forms: "5" gives 5 and
        // "2-4" gives 2, 3, 4.
        std::uint64_t last = first;
        if (!rest.empty() && rest.front() == '-') {
            rest.remove_prefix(1);
            last = readNumber(rest, item);
            if (last < first) {
                throw ProcessorListError("the range \"" + std::string(item) + "\" runs backwards");
            }
        }
        if (!rest.empty()) {
            throw ProcessorListError("\"" + std::string(item) +
                                     "\" is not a processor number or a range such as 0-3");
        }
        for (std::uint64_t processor = first; processor <= last; ++processor) {
            processors.push_back(processor);
        }
        if (comma == std::string_view::npos) return processors;
        start = comma + 1;
    }
}

std::string formatProcessorList(const std::vector<std::uint64_t>& processors) {
    std::string text;
    std::size_t i = 0;
    while (i < processors.size()) {
        std::size_t end = i + 1;
        while (end < processors.size() && processors[end] == processors[end - 1] + 1) ++end;
        if (!text.empty()) text += ',';
        // A run ends at any number that is not one more than the last, repeats included: 4, 5, 6,
        // 5, 9, 10 becomes "4-6,5,9,10".
        if (end - i >= 3) {
            text += std::to_string(processors[i]) + '-' + std::to_string(processors[end - 1]);
        } else {
            for (std::size_t k = i; k < end; ++k) {
                if (k > i) text += ',';
                text += std::to_string(processors[k]);
            }
        }
        i = end;
    }
    return text;
}

}  // namespace quarn::cli
