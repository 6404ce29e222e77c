#pragma once

#include <filesystem>
#include <string>

namespace quarn::cli {

// Writes `text` to `file` as a file format's last word, whole or not at all. A status of
// kExitUsage (a refused command line, nothing run) writes nothing: a file that exists is
// left as it was, and standard error says so. A file that cannot be written is said on
// standard error and turns a success into a failure. Returns the exit status: `status`, or
// that failure.
int writeReportFile(const std::filesystem::path& file, const std::string& text, int status);

}  // namespace quarn::cli
