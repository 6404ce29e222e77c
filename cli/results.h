#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/documents/statistics.h"
#include "cli/modes/picture_check.h"
#include "cli/options.h"
#include "cli/system/identity.h"
#include "cli/system/run_conditions.h"

namespace quarn::cli {

// A warning as the command printed it: a stable kebab-case code a program can act on
// ("busy-machine", "not-pinned", ...: the result schema lists them) and the text for people.
struct Warning {
    std::string code;
    std::string text;
    bool operator==(const Warning&) const = default;
};

// Prints the warning on standard error, as it comes up, and keeps it for the results.
void warn(std::vector<Warning>& warnings, const std::string& code, const std::string& text);

struct MachineInfo {
    std::string toolVersion;
    std::string libraryVersion;
    std::string processorBrand;
    std::string vendor;          // of this machine's processor
    std::string builtForVendor;  // the one the library runs on
    std::string instructionSet;  // the tracer's form in this process (quarn_get_instruction_set)
    // The scene the runs render (quarn_set_scene_variant): 0, the fixed scene whose picture
    // the library knows, is the only one the command renders.
    std::uint64_t sceneVariant = 0;
    std::uint64_t logicalProcessors = 0;
    std::uint64_t availableProcessors = 0;
    std::vector<std::uint32_t> groupSizes;
    std::string operatingSystem;  // name, kernel release, architecture and distribution
    // How this command was built: "Release", "Debug", ... ("" when the build named none),
    // and the compiler that made it.
    std::string buildType;
    std::string compiler;
    std::string compilerVersion;
    // Which machine, node and job this is, with the places of the processors a document
    // describes (every processor until the run's processors are chosen).
    Identity identity;
};

// The message for a build of the library that does not run on this machine's processor.
std::string wrongVendorText(const MachineInfo& machine);

// What the command knew before the benchmark or the stability test began.
struct RunStart {
    MachineInfo machine;
    RunConditions conditions;              // read just before the run
    std::vector<Warning> warnings;         // printed already
    std::vector<std::uint32_t> systemIds;  // the system's id of each library processor number
};

struct WorkerResult {
    std::uint32_t thread = 0;
    std::uint64_t processor = 0;
    std::uint32_t group = 0;
    std::uint32_t indexInGroup = 0;
    double busySeconds = 0.0;
    std::int64_t workloads = 0;
    bool placedAsAsked = true;  // pinned to the very processor asked for
};

struct RunResult {
    std::uint32_t number = 0;  // 1, 2, ... within its phase
    float score = 0.0f;
    double wallSeconds = 0.0;
    double minBusySeconds = 0.0;
    double meanBusySeconds = 0.0;
    double maxBusySeconds = 0.0;
    std::vector<WorkerResult> workers;
    PictureCheck picture;
};

// Which runs a phase holds: the whole run, or one half of --scaling.
enum class Phase {
    main,
    single,  // --scaling: one worker
    multi,   // --scaling: every chosen processor
    curve,   // --scaling-curve: the first n of the chosen processors
};
// "main", "single", "multi" or "curve", as the JSON document names them.
const char* phaseName(Phase phase);

// The runs made with one set of processors: the whole run, or one half of --scaling.
struct PhaseResult {
    Phase phase = Phase::main;
    std::vector<std::uint64_t> processors;
    std::vector<RunResult> runs;
    Summary scores() const;
    // The phase's name in the JSON document: phaseName, with the worker count for a step of
    // the scaling curve ("curve-4"), so that every phase of a document has its own name.
    std::string name() const;
};

// The worker counts of --scaling-curve: 1, 2, 4, ... below the selection, then the whole
// selection.
std::vector<std::size_t> scalingCurveCounts(std::size_t processors);

struct Results {
    MachineInfo machine;
    Options options;
    std::optional<RunConditions> conditions;  // read just before the first run
    std::vector<Warning> warnings;            // as printed on standard error, without "quarn: "
    std::string error;                        // why the command failed, "" when it did not
    std::vector<PhaseResult> phases;
    bool stopped = false;
    bool imageWritten = false;
    int exitStatus = 0;

    // With --scaling-curve: per phase its workers, median score and parallel efficiency (the
    // median over workers times the single worker's median); empty otherwise.
    struct CurvePoint {
        std::size_t workers = 0;
        double medianScore = 0.0;
        double efficiency = 0.0;
    };
    std::vector<CurvePoint> scalingCurve() const;
    // Multi score over single score with --scaling, from the medians.
    std::optional<double> scalingRatio() const;
    std::size_t mismatchedRuns() const;
    std::size_t completedRuns() const;
};

}  // namespace quarn::cli
