/*
 * Checks that the instruction sets the command gets from the library match the tracer's own table,
 * entry by entry and in the same order, and that names join into an English list.
 */
#include "cli/system/instruction_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tracer/isa.h"

namespace quarn::cli {
namespace {

// The command's view through the C interface is the library's own table.
TEST(InstructionSets, TheLibraryTellsEveryFormOfItsTableAndWhetherItRunsHere) {
    const std::vector<InstructionSet> forms = libraryInstructionSets();
    // The loop indexes both tables with one i, so unequal counts must end the test here.
    ASSERT_EQ(forms.size(), Native::kIsaFormCount);
    for (std::size_t i = 0; i < forms.size(); ++i) {
        EXPECT_EQ(forms[i].name, Native::kIsaForms[i].name);
        EXPECT_EQ(forms[i].runsHere, Native::isaSupported(Native::kIsaForms[i].isa))
            << forms[i].name;
    }
    EXPECT_TRUE(forms.front().runsHere) << "the scalar form runs everywhere";
}

TEST(InstructionSets, NamesJoinAsASentencesList) {
    EXPECT_EQ(sentenceList({}), "");
    EXPECT_EQ(sentenceList({"scalar"}), "scalar");
    EXPECT_EQ(sentenceList({"scalar", "neon"}), "scalar and neon");
    // Only the last two names are joined by "and", with no comma before it.
    EXPECT_EQ(sentenceList({"scalar", "sse2", "avx2", "avx512"}), "scalar, sse2, avx2 and avx512");
}

}  // namespace
}  // namespace quarn::cli
