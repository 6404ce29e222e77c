#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Native {

// How a Launch ended.
enum class LaunchEnd : std::int32_t {
    none = 0,           // no Launch has ended yet
    completed = 1,      // every row rendered: the score counts
    stopped = 2,        // Stop ended it early
    refusedVendor = 3,  // the processor is of another vendor than the build's
    refusedRunInProgress = 4,
    gaveUp = 5,  // the driver ended the run early (a processor entry of no group, no memory)
    failed = 6,  // an exception ended it: workers that could not start, a callback that threw
};

// One worker of the last run, with full-precision figures.
struct WorkerRecord {
    std::uint64_t processor = 0;        // its processor entry, as the host gave it
    std::uint32_t group = 0;            // the group the entry resolved to
    std::uint64_t indexInGroup = 0;     // the processor number within that group
    std::int64_t busyNs = 0;            // time spent rendering
    std::int32_t rows = 0;              // work items (rows) rendered
    std::int32_t rowsOffProcessor = 0;  // ... of them finished on another processor
    bool started = false;               // the system created its thread
    bool placedAsAsked = false;         // pinned to the very processor the entry names
};

// The last Launch: how it ended, its score, and its workers.
struct LaunchRecord {
    LaunchEnd end = LaunchEnd::none;
    float score = -1.0f;
    std::string message;      // gaveUp, failed: why
    std::int32_t status = 0;  // failed: the C interface's status for it (set by the host layer)
    std::int32_t systemError = 0;          // failed with a system error: its code
    std::vector<WorkerRecord> workers;     // empty when the run never reached the driver
    const char* instructionSet = nullptr;  // the form the run rendered with; null: none yet
};

// Settings that cannot make a run: thrown by the setters that refuse them, and by Launch,
// before any worker starts, for a row plan naming a worker slot the processor list does not
// have. The C interface reports it as an invalid argument.
class InvalidRunSettings : public std::invalid_argument {
   public:
    using std::invalid_argument::invalid_argument;
};

}  // namespace Native
