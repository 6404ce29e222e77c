#include "cli/documents/summarize_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <system_error>

#include "cli/console/terminal_text.h"
#include "cli/documents/fleet_summary.h"
#include "cli/documents/json_document.h"
#include "cli/documents/metrics_text.h"
#include "cli/documents/summary_chart.h"
#include "cli/documents/summary_document.h"
#include "cli/exit_status.h"
#include "cli/files/safe_write.h"
#include "cli/options.h"

namespace quarn::cli {

namespace fs = std::filesystem;

namespace {

// Messages of unreadable documents shown when none could be read; the rest are only counted.
constexpr std::size_t kShownInputErrors = 20;

// A list of expected nodes larger than this is no such list.
constexpr std::uintmax_t kMaxExpectedBytes = 16u << 20;

// The name a results folder keeps the list of its expected nodes under (deploy/slurm/submit
// writes it).
constexpr const char* kExpectedNodesFile = "expected-nodes";

struct Inputs {
    std::vector<fs::path> documents;
    std::vector<fs::path> expectedLists;  // expected-nodes files of the folders given
};

// The documents the arguments name: a file as given, a folder as its *.json files in name
// order (and its expected-nodes file, when it has one). Throws SummaryInputError for a folder
// that cannot be listed or holds no document.
Inputs inputFiles(const std::vector<std::string>& inputs) {
    Inputs files;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            files.documents.emplace_back(input);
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
        const fs::path list = fs::path(input) / kExpectedNodesFile;
        std::error_code ignored;
        if (fs::exists(list, ignored)) files.expectedLists.push_back(list);
        if (found.empty()) throw SummaryInputError(input + ": the folder holds no *.json document");
        std::sort(found.begin(), found.end());
        files.documents.insert(files.documents.end(), found.begin(), found.end());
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

// The node names of a list, one a line; blank lines and lines that begin with '#' are left
// out, and blanks around a name. The list may come through a pipe (--expect <(...)); a folder,
// a file that cannot be read, or one of more than 16 MiB throws SummaryInputError.
void readExpected(const fs::path& file, std::vector<std::string>& names) {
    const std::string name = file.string();
    std::error_code error;
    if (fs::is_directory(file, error)) {
        throw SummaryInputError(name + ": the list of expected nodes is a folder");
    }
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw SummaryInputError(name + ": cannot read the list of expected nodes" +
                                (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
    }
    std::string line;
    std::uintmax_t read = 0;
    while (std::getline(in, line)) {
        read += line.size() + 1;
        if (read > kMaxExpectedBytes) {
            throw SummaryInputError(name + ": the list of expected nodes is larger than 16 MiB");
        }
        const std::size_t begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos || line[begin] == '#') continue;
        const std::size_t end = line.find_last_not_of(" \t\r");
        names.push_back(line.substr(begin, end - begin + 1));
    }
    if (in.bad()) throw SummaryInputError(name + ": cannot read the list of expected nodes");
}

// The record of a document that cannot be read: it stands in the summary under its file's
// name, with the reason; a name as the sbatch scripts give (NODE-812_4.json, NODE-812.json)
// without its task.
NodeRecord unreadableRecord(const fs::path& file, const std::string& message) {
    NodeRecord record;
    record.file = file.string();
    static const std::regex task("^(.+)-[0-9]+(_[0-9]+)?$");
    const std::string stem = file.stem().string();
    std::smatch match;
    record.node = std::regex_match(stem, match, task) ? match[1].str() : stem;
    const std::string prefix = record.file + ": ";
    record.unreadable = message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
    return record;
}

}  // namespace

int runSummarize(const SummarizeArguments& arguments) {
    const std::vector<std::string>& inputs = arguments.inputs;
    FleetRules rules;
    if (arguments.outlierK) rules.outliers.k = *arguments.outlierK;
    if (arguments.outlierMinPercent)
        rules.outliers.minDeviationFraction = *arguments.outlierMinPercent / 100.0;
    rules.allowPartial = arguments.allowPartial;
    // The message on standard error and, for --json, a document that says the summary failed.
    const auto fail = [&](const std::string& message, int status) {
        std::fprintf(stderr, "quarn summarize: %s\n", terminalLine(message).c_str());
        if (arguments.json) {
            FleetSummary none;
            none.rule = rules.outliers;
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

    // One document at a time: only its small record is kept. A document that cannot be read
    // is an entry of its own, so that it hides no other node.
    std::vector<NodeRecord> records;
    std::vector<std::string> problems;
    std::size_t readable = 0;
    try {
        const Inputs files = inputFiles(inputs);
        if (arguments.expect || !files.expectedLists.empty()) {
            rules.expected.emplace();
            if (arguments.expect) {
                readExpected(*arguments.expect, *rules.expected);
            } else {
                for (const fs::path& list : files.expectedLists)
                    readExpected(list, *rules.expected);
            }
        }
        records.reserve(files.documents.size());
        for (const fs::path& file : files.documents) {
            try {
                records.push_back(readNodeFile(file));
                ++readable;
            } catch (const SummaryInputError& e) {
                records.push_back(unreadableRecord(file, e.what()));
                problems.emplace_back(e.what());
            }
        }
    } catch (const SummaryInputError& e) {
        return fail(e.what(), kExitUsage);
    }
    if (readable == 0) {
        for (std::size_t i = 0; i < problems.size() && i < kShownInputErrors; ++i) {
            std::fprintf(stderr, "quarn summarize: %s\n", terminalLine(problems[i]).c_str());
        }
        if (problems.size() > kShownInputErrors) {
            std::fprintf(stderr, "quarn summarize: ... and %zu more\n",
                         problems.size() - kShownInputErrors);
        }
        return fail("none of the " + std::to_string(problems.size()) +
                        " documents could be read; nothing was summarised",
                    kExitUsage);
    }

    const FleetSummary summary = summarizeFleet(std::move(records), rules);
    int status = summary.exitStatus;
    bool chartWritten = false;
    std::string fileError;
    if (arguments.chart) {
        const std::string svg = fleetChartSvg(summary);
        try {
            chartWritten = writeFileWhole(*arguments.chart, svg);
        } catch (const FileWriteError& e) {
            std::fprintf(stderr, "quarn summarize: %s\n", terminalLine(e.what()).c_str());
            fileError = e.what();
            // A flagged node is what an operator must hear of first.
            if (status == kExitSuccess) status = kExitFailure;
        }
    }
    if (arguments.metrics) {
        try {
            writeMetricsFile(*arguments.metrics, fleetJson(summary));
        } catch (const FileWriteError& e) {
            std::fprintf(stderr, "quarn summarize: %s\n", terminalLine(e.what()).c_str());
            if (fileError.empty()) fileError = e.what();
            if (status == kExitSuccess) status = kExitFailure;
        }
    }
    if (arguments.json) {
        std::fputs(jsonText(summaryDocument(summary, fileError, status)).c_str(), stdout);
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
