#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Where a result document goes: standard output with --json, a file with --output, or both.
namespace quarn::cli {

// Prints `document` on standard output when `toStandardOutput`, and keeps it for `file` when
// one is given: the file is written last, by finishDocumentFile, once the status the process
// returns is known. Returns `status`. The main thread only.
int publishDocument(nlohmann::ordered_json document, bool toStandardOutput,
                    const std::optional<std::filesystem::path>& file, int status);

// Writes the document publishDocument kept (if any) to its file (whole or not at all), with
// `status` as its exitStatus and, when the status is not the one it was published with and
// the document names no error yet, `error` as its error. A status of kExitUsage (a bad command
// line, nothing run) writes no file: one that exists is left as it was, and standard error
// says so. A file that cannot be written is said on standard error and turns a success
// into a failure. Returns the exit status: `status`, or that failure. The main thread only.
int finishDocumentFile(int status, const std::string& error);

}  // namespace quarn::cli
