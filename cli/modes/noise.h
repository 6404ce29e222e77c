#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/results.h"
#include "cli/system/run_conditions.h"

// Telling the user when a result is not to be trusted as it stands: a machine busy before the
// run, and scores that spread widely over the runs.
namespace quarn::cli {

// A chosen processor at least this busy in the sample before the run counts as busy.
inline constexpr double kBusyProcessorFraction = 0.25;
// Scores whose coefficient of variation is above this spread widely: the warning after the
// runs, and the default repetition goes on while it holds.
inline constexpr double kSpreadThreshold = 0.10;

// The default repetition: at least kMinimumRuns runs; then another while the spread of all
// runs is above kSpreadThreshold, up to kMaximumRuns runs, and none begun once
// kRepeatSeconds have passed since the first.
inline constexpr std::uint32_t kMinimumRuns = 3;
inline constexpr std::uint32_t kMaximumRuns = 10;
inline constexpr double kRepeatSeconds = 120.0;

// "the machine is busy: ..." naming the busy chosen processors and the load, or nothing.
std::optional<std::string> busyMachineWarning(const RunConditions& conditions);

// "the scores spread widely: ..." with the likely cause, or nothing (fewer than two runs,
// or a spread at most kSpreadThreshold).
std::optional<std::string> spreadWarning(const PhaseResult& phase);

// Whether the default repetition starts another run after `runs` (their scores), begun
// `elapsedSeconds` after the first.
bool wantsAnotherRun(const std::vector<RunResult>& runs, double elapsedSeconds);

}  // namespace quarn::cli
