/*
 * Writes a report's text through writeFileWhole and folds a failed write into the exit status,
 * keeping a failure that is already there.
 */
#include "cli/reporters/report_file.h"

#include <cstdio>
#include <system_error>

#include "cli/exit_status.h"
#include "cli/files/safe_write.h"

namespace quarn::cli {

int writeReportFile(const std::filesystem::path& file, const std::string& text, int status) {
    // A refused command line writes nothing: a mistyped option never costs an earlier result.
    if (status == kExitUsage) {
        std::error_code ignored;
        // symlink_status does not follow links, so a dangling link counts as an existing file. The
        // error_code overload reports trouble without throwing, and any result but not_found
        // prints the message.
        if (std::filesystem::symlink_status(file, ignored).type() !=
            std::filesystem::file_type::not_found) {
            std::fprintf(stderr, "quarn: %s was left as it was: nothing was run\n",
                         file.string().c_str());
        }
        return status;
    }
    try {
        writeFileWhole(file, text);
    } catch (const FileWriteError& e) {
        std::fprintf(stderr, "quarn: %s\n", e.what());
        if (status == kExitSuccess) status = kExitFailure;
    }
    return status;
}

}  // namespace quarn::cli
