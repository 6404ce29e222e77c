#include "cli/documents/document_output.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "cli/documents/json_document.h"
#include "cli/exit_status.h"
#include "cli/files/safe_write.h"

namespace quarn::cli {

namespace {

// The document for --output, waiting for the process's last word.
struct PendingDocument {
    nlohmann::ordered_json document;
    std::filesystem::path file;
    int status = kExitSuccess;
};
std::optional<PendingDocument>& pending() {
    static std::optional<PendingDocument> document;
    return document;
}

}  // namespace

int publishDocument(nlohmann::ordered_json document, bool toStandardOutput,
                    const std::optional<std::filesystem::path>& file, int status) {
    if (toStandardOutput) std::fputs(jsonText(document).c_str(), stdout);
    if (file) pending() = PendingDocument{std::move(document), *file, status};
    return status;
}

int finishDocumentFile(int status, const std::string& error) {
    if (!pending()) return status;
    PendingDocument kept = std::move(*pending());
    pending().reset();
    // A refused command line writes nothing: a mistyped option never costs an earlier result.
    if (status == kExitUsage) {
        std::error_code ignored;
        if (std::filesystem::symlink_status(kept.file, ignored).type() !=
            std::filesystem::file_type::not_found) {
            std::fprintf(stderr, "quarn: %s was left as it was: nothing was run\n",
                         kept.file.string().c_str());
        }
        return status;
    }
    nlohmann::ordered_json& document = kept.document;
    // Only documents that tell an outcome (not --list-cpus) take it; the first error is the
    // one a document names, a later one is on standard error.
    if (document.contains("exitStatus")) document["exitStatus"] = status;
    if (status != kept.status && !error.empty() && document.contains("error") &&
        document["error"].is_null()) {
        document["error"] = error;
    }
    try {
        const std::string text = jsonText(document);
        writeFileWhole(kept.file, text);
    } catch (const FileWriteError& e) {
        std::fprintf(stderr, "quarn: %s\n", e.what());
        if (status == kExitSuccess) status = kExitFailure;
    }
    return status;
}

}  // namespace quarn::cli
