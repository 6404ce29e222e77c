#pragma once

#include <string>
#include <vector>

// The tracer's instruction-set forms as the library's C interface tells them.
namespace quarn::cli {

struct InstructionSet {
    std::string name;       // as QUARN_ISA and the results name it
    bool runsHere = false;  // this processor and its operating system can run it
};

// Every form of the loaded library, in its order: the scalar reference first.
std::vector<InstructionSet> libraryInstructionSets();

// The names as a sentence's list: "scalar", "scalar and sse2", "scalar, sse2 and avx2".
std::string sentenceList(const std::vector<std::string>& items);

}  // namespace quarn::cli
