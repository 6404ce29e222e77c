// The JSON document: on standard output with --json, in a file with --output.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "cli/documents/json_document.h"
#include "cli/modes/stress_report.h"
#include "cli/reporters/report_file.h"
#include "cli/reporters/reporter.h"

namespace quarn::cli {

namespace {

using nlohmann::ordered_json;

class JsonReporter final : public Reporter {
   public:
    // Without a file, each document goes to standard output as it is made.
    explicit JsonReporter(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

    void benchmarkEnds(const Results& results, bool) override {
        publish(resultsJson(results), results.exitStatus);
    }
    void stressEnds(const StressResults& results, const MachineInfo& machine) override {
        publish(stressJson(results, machine), results.exitStatus);
    }
    void processorList(const MachineInfo& machine, const Topology& topology) override {
        publish(topologyJson(machine, topology), 0);
    }
    void earlyFailure(const EarlyFailure& f) override {
        publish(failureJson(f.mode, f.machine, f.conditions, f.error, f.exitStatus), f.exitStatus);
    }

    int finish(int status, const std::string& error) override {
        if (!file_ || !document_) return status;
        ordered_json& document = *document_;
        // Only documents that tell an outcome (not list-cpus) take it; the first error is the
        // one a document names, a later one is on standard error.
        if (document.contains("exitStatus")) document["exitStatus"] = status;
        if (status != documentStatus_ && !error.empty() && document.contains("error") &&
            document["error"].is_null()) {
            document["error"] = error;
        }
        return writeReportFile(*file_, jsonText(document), status);
    }

   private:
    void publish(ordered_json document, int status) {
        if (!file_) {
            std::fputs(jsonText(document).c_str(), stdout);
            return;
        }
        // The file is written last, once the status the process returns is known.
        document_ = std::move(document);
        documentStatus_ = status;
    }

    std::optional<std::filesystem::path> file_;
    std::optional<ordered_json> document_;
    int documentStatus_ = 0;
};

}  // namespace

std::unique_ptr<Reporter> makeJsonReporter() {
    return std::make_unique<JsonReporter>(std::nullopt);
}

std::unique_ptr<Reporter> makeDocumentFileReporter(const std::filesystem::path& file) {
    return std::make_unique<JsonReporter>(file);
}

}  // namespace quarn::cli
