#include "cli/documents/summarize_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/console/terminal_text.h"
#include "cli/documents/fleet_summary.h"
#include "cli/documents/json_document.h"
#include "cli/documents/summary_chart.h"
#include "cli/documents/summary_document.h"
#include "cli/exit_status.h"
#include "cli/files/safe_write.h"
#include "cli/options.h"

namespace quarn::cli {

namespace fs = std::filesystem;

namespace {

// Messages of unreadable documents shown before the rest are only counted.
constexpr std::size_t kShownInputErrors = 20;

// The documents the arguments name: a file as given, a folder as its *.json files in name
// order. Throws SummaryInputError for a folder that cannot be listed or holds none.
std::vector<fs::path> documentFiles(const std::vector<std::string>& inputs) {
    std::vector<fs::path> files;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            files.emplace_back(input);
            continue;
        }
        std::vector<fs::path> found;
        for (fs::directory_iterator it(input, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code ignored;
            if (it->path().extension() == ".json" && it->is_regular_file(ignored)) {
                found.push_back(it->path());
            }
        }
        if (error) throw SummaryInputError(input + ": cannot list the folder: " + error.message());
        if (found.empty()) throw SummaryInputError(input + ": the folder holds no *.json document");
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// The summary's document with its outcome: `error` null, or the reason it failed (and
// then no nodes).
nlohmann::ordered_json summaryDocument(const FleetSummary& summary, const std::string& error,
                                       int status) {
    nlohmann::ordered_json document = fleetJson(summary);
    document.erase("exitStatus");
    document["error"] =
        error.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(error);
    document["exitStatus"] = status;
    return document;
}

}  // namespace

int runSummarize(const SummarizeArguments& arguments) {
    const std::vector<std::string>& inputs = arguments.inputs;
    OutlierRule rule;
    if (arguments.outlierK) rule.k = *arguments.outlierK;
    if (arguments.outlierMinPercent)
        rule.minDeviationFraction = *arguments.outlierMinPercent / 100.0;
    // The message on standard error and, for --json, a document that says the summary failed.
    const auto fail = [&](const std::string& message, int status) {
        std::fprintf(stderr, "quarn summarize: %s\n", terminalLine(message).c_str());
        if (arguments.json) {
            FleetSummary none;
            none.rule = rule;
            std::fputs(jsonText(summaryDocument(none, message, status)).c_str(), stdout);
        }
        return status;
    };
    if (inputs.empty()) {
        return fail(
            "give the result documents or folders of them to summarise (see quarn "
            "summarize --help)",
            kExitUsage);
    }

    // One document at a time: only its small record is kept.
    std::vector<NodeRecord> records;
    std::size_t unreadable = 0;
    std::size_t total = 0;
    try {
        const std::vector<fs::path> files = documentFiles(inputs);
        total = files.size();
        records.reserve(files.size());
        for (const fs::path& file : files) {
            try {
                records.push_back(readNodeFile(file));
            } catch (const SummaryInputError& e) {
                if (++unreadable <= kShownInputErrors) {
                    std::fprintf(stderr, "quarn summarize: %s\n", terminalLine(e.what()).c_str());
                }
            }
        }
    } catch (const SummaryInputError& e) {
        return fail(e.what(), kExitUsage);
    }
    if (unreadable > 0) {
        if (unreadable > kShownInputErrors) {
            std::fprintf(stderr, "quarn summarize: ... and %zu more\n",
                         unreadable - kShownInputErrors);
        }
        return fail(std::to_string(unreadable) + " of " + std::to_string(total) +
                        " documents could not be read; nothing was summarised",
                    kExitUsage);
    }

    const FleetSummary summary = summarizeFleet(std::move(records), rule);
    int status = summary.exitStatus;
    bool chartWritten = false;
    std::string chartError;
    if (arguments.chart) {
        const std::string svg = fleetChartSvg(summary);
        try {
            chartWritten = writeFileWhole(*arguments.chart, svg);
        } catch (const FileWriteError& e) {
            std::fprintf(stderr, "quarn summarize: %s\n", terminalLine(e.what()).c_str());
            chartError = e.what();
            // A flagged node is what an operator must hear of first.
            if (status == kExitSuccess) status = kExitFailure;
        }
    }
    if (arguments.json) {
        std::fputs(jsonText(summaryDocument(summary, chartError, status)).c_str(), stdout);
    } else {
        // Text from the documents is made safe where it is placed in the table; this pass
        // keeps any line of it from reaching the terminal raw.
        std::fputs(terminalText(fleetText(summary)).c_str(), stdout);
        if (chartWritten)
            std::printf("chart written to %s\n", terminalLine(arguments.chart->string()).c_str());
    }
    return status;
}

}  // namespace quarn::cli
