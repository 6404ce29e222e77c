#include "cli/documents/document_output.h"

#include <cstdio>
#include <string>

#include "cli/documents/json_document.h"
#include "cli/exit_status.h"
#include "cli/files/safe_write.h"

namespace quarn::cli {

int publishDocument(nlohmann::ordered_json document, bool toStandardOutput,
                    const std::optional<std::filesystem::path>& file, int status) {
    if (file) {
        try {
            const std::string text = jsonText(document);
            writeFileWhole(*file, text);
        } catch (const FileWriteError& e) {
            std::fprintf(stderr, "quarn: %s\n", e.what());
            if (status == kExitSuccess) status = kExitFailure;
            // The first error is the one a document names, a later one is on standard error.
            if (document.contains("exitStatus")) document["exitStatus"] = status;
            if (document.contains("error") && document["error"].is_null())
                document["error"] = e.what();
        }
    }
    if (toStandardOutput) std::fputs(jsonText(document).c_str(), stdout);
    return status;
}

}  // namespace quarn::cli
