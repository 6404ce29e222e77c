/*
 * Copies the library's instruction-set table into owned strings with support flags, and separately
 * joins names into prose.
 */
#include "cli/system/instruction_sets.h"

#include <quarn/quarn.h>

#include <cstdint>

namespace quarn::cli {

std::vector<InstructionSet> libraryInstructionSets() {
    std::vector<InstructionSet> forms;
    const std::uint32_t count = quarn_get_instruction_set_count();
    for (std::uint32_t i = 0; i < count; ++i) {
        const char* name = quarn_get_instruction_set_name(i);
        if (name == nullptr) break;
        forms.push_back({name, quarn_is_instruction_set_supported(i) == 1});
    }
    return forms;
}

std::string sentenceList(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += items[i];
        // With three items, index 0 gets a comma (0 + 2 < 3), index 1 gets "and" (1 + 2 == 3), and
        // the last gets nothing.
        if (i + 2 < items.size()) text += ", ";
        if (i + 2 == items.size()) text += " and ";
    }
    return text;
}

}  // namespace quarn::cli
