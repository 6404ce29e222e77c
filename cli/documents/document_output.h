#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

// Where a result document goes: standard output with --json, a file with --output, or both.
namespace quarn::cli {

// Writes `document` to `file` when one is given (whole or not at all), then prints it on
// standard output when `toStandardOutput`. A file that cannot be written is said on standard
// error and turns a success into a failure; the document printed then says so in its error
// and exitStatus. Returns the exit status: `status`, or the failure.
int publishDocument(nlohmann::ordered_json document, bool toStandardOutput,
                    const std::optional<std::filesystem::path>& file, int status);

}  // namespace quarn::cli
