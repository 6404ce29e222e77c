#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace Native {

// Everything a run is made of. Only affinityMasks (SetAffinity), pauseMilliseconds
// (SetRowPause), sceneVariant (SetSceneVariant), rowPlan (SetRowPlan), instructionSet
// (SetInstructionSet) and rowOwners (set by Launch) change after construction, between runs
// (a run works from its own copy); the rest keeps these defaults for the object's life. All
// of it is read without locks during a run.
struct BenchmarkSettings {
    // 0.4 pi radians (72 degrees), spelled by its bits so that no compiler rounds it otherwise.
    float fieldOfView = std::bit_cast<float>(std::uint32_t{0x3FA0D97C});
    std::int32_t maxDepth = 4;
    std::int32_t width = 640;
    std::int32_t height = 480;
    std::uint32_t seed = 1;
    // One entry per worker, in worker order: a logical processor number counted across the
    // processor groups (group 0's processors first, then group 1's, ...).
    std::vector<std::uint64_t> affinityMasks;
    std::int32_t rowsPerWorkItem = 1;  // at least 1
    std::int32_t samplesPerAxis = 2;   // n x n supersampling; below 2 means one sample
    std::int32_t pauseMilliseconds = 50;
    // Where workers note which slot rendered each row (`height` entries), or null: nothing is
    // noted. Each row is written by the one worker that rendered it, and read only after the
    // run has waited for every worker.
    std::int32_t* rowOwners = nullptr;
    // The scene variant (SetSceneVariant): 0 is the fixed default scene, whose picture is
    // pinned; any other number derives a scene of its own from itself.
    std::uint64_t sceneVariant = 0;
    // Which worker slot renders each row (`height` entries; -1: nobody, the row stays as it
    // was), or empty: the workers take the rows from one shared stack. A band goes to the
    // slot its first row names.
    std::vector<std::int32_t> rowPlan;
    // The value of the tracer's form (Isa) this run renders with, or -1: the process's form.
    std::int32_t instructionSet = -1;
};

}  // namespace Native
