// The metrics of --metrics FILE, in Prometheus's text format for node_exporter's textfile
// collector: rendered from the same document as --output, written last, whole or not at all.
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "cli/documents/json_document.h"
#include "cli/documents/metrics_text.h"
#include "cli/modes/stress_report.h"
#include "cli/reporters/report_file.h"
#include "cli/reporters/reporter.h"

namespace quarn::cli {

namespace {

using nlohmann::ordered_json;

class MetricsReporter final : public Reporter {
   public:
    explicit MetricsReporter(std::filesystem::path file) : file_(std::move(file)) {}

    void benchmarkEnds(const Results& results, bool) override { document_ = resultsJson(results); }
    void stressEnds(const StressResults& results, const MachineInfo& machine) override {
        document_ = stressJson(results, machine);
    }
    void processorList(const MachineInfo& machine, const Topology& topology) override {
        document_ = topologyJson(machine, topology);
    }
    void earlyFailure(const EarlyFailure& f) override {
        document_ = failureJson(f.mode, f.machine, f.conditions, f.error, f.exitStatus);
    }

    // Written as --output is (a refused command line writes nothing, so the metrics of the
    // last real run stay for the collector); the temporary file's name does not end in .prom,
    // so the collector never reads half a file.
    int finish(int status, const std::string&) override {
        if (!document_) return status;
        if (document_->contains("exitStatus")) (*document_)["exitStatus"] = status;
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        return writeReportFile(file_, metricsText(*document_, now), status);
    }

   private:
    std::filesystem::path file_;
    std::optional<ordered_json> document_;
};

}  // namespace

std::unique_ptr<Reporter> makeMetricsFileReporter(const std::filesystem::path& file) {
    return std::make_unique<MetricsReporter>(file);
}

}  // namespace quarn::cli
