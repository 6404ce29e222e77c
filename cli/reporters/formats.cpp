#include "cli/reporters/formats.h"

namespace quarn::cli {

// The makers, each in its reporter's file.
std::unique_ptr<Reporter> makeConsoleReporter();
std::unique_ptr<Reporter> makeQuietReporter();
std::unique_ptr<Reporter> makeJsonReporter();
std::unique_ptr<Reporter> makeDocumentFileReporter(const std::filesystem::path& file);
std::unique_ptr<Reporter> makeMetricsFileReporter(const std::filesystem::path& file);

namespace {

// A new file format is its reporter's file and a row here (with its maker's declaration
// above); the option, its check and its help follow from the row.
constexpr FileFormat kFileFormats[] = {
    {"--output", "output file",
     "Write the JSON document to FILE last (replaced\n"
     "whole or not at all; a device or pipe written\n"
     "through), also when a run fails",
     makeDocumentFileReporter},
    {"--metrics", "metrics file",
     "Write the run's metrics to FILE last, in\n"
     "Prometheus's text format for node_exporter's\n"
     "textfile collector (*.prom; replaced whole)",
     makeMetricsFileReporter},
};

}  // namespace

std::span<const FileFormat> fileFormats() { return kFileFormats; }

std::vector<std::unique_ptr<Reporter>> chooseReporters(const Reporting& reporting) {
    std::vector<std::unique_ptr<Reporter>> reporters;
    // Standard output shows one format: --json outranks --quiet, which only quiets the text.
    reporters.push_back(reporting.json    ? makeJsonReporter()
                        : reporting.quiet ? makeQuietReporter()
                                          : makeConsoleReporter());
    for (const ReportFile& file : reporting.files) {
        for (const FileFormat& format : kFileFormats) {
            if (file.option == format.option) reporters.push_back(format.make(file.path));
        }
    }
    return reporters;
}

}  // namespace quarn::cli
