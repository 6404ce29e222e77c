/*
 * Carries out the summarize command, from its arguments to an exit status. The command line is
 * parsed and checked first, the inputs are expanded to a list of files, and each file is reduced
 * to one record. Only when every file could be read do the records go on to the summary, the
 * optional chart and the printed report. Errors go to stderr and the report to stdout, so the
 * report can be piped on its own. The exit status comes from the summary unless an earlier step
 * fails, or the chart fails while no node is flagged.
 */
#include "cli/summarize_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/exit_status.h"
#include "cli/fleet_summary.h"
#include "cli/json_document.h"
#include "cli/options.h"
#include "cli/safe_write.h"
#include "cli/summary_chart.h"
#include "cli/summary_document.h"

namespace quarn::cli {

namespace fs = std::filesystem;

namespace {

// Messages of unreadable documents shown before the rest are only counted.
constexpr std::size_t kShownInputErrors = 20;

// Returns the problem in words, or an empty string when there is none, which is what CLI11 expects
// of a validator. It runs during parsing, so a mistyped chart path is reported before any document
// is read. The extension is compared exactly, so "out.SVG" is refused; an existing file passes.
std::string chartPathProblem(const std::string& text) {
    const fs::path path = text;
    if (path.extension() != ".svg") return "the chart's file name must end in .svg";
    std::error_code error;
    if (fs::is_directory(path, error)) return "\"" + text + "\" is a folder, not a file name";
    // A bare name such as "out.svg" has an empty parent path, which stands for the current folder.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (!fs::is_directory(folder, error)) {
        return "the folder \"" + folder.string() + "\" of the chart does not exist";
    }
    return "";
}

// Checks an option's text without storing the number; runSummarize parses the same text again
// after parsing succeeds. With zeroAllowed false, "0" is refused; with it true, "0" passes.
CLI::Validator numberCheck(bool zeroAllowed) {
    return CLI::Validator(
        [zeroAllowed](std::string& text) -> std::string {
            const std::optional<double> value = parseSeconds(text);
            if (value && (*value > 0.0 || zeroAllowed)) return "";
            return std::string("must be a number ") + (zeroAllowed ? "of 0 or more" : "above 0") +
                   ", not \"" + text + "\"";
        },
        "");
}

// The documents the arguments name: a file as given, a folder as its *.json files in name
// order. Throws SummaryInputError for a folder that cannot be listed or holds none.
std::vector<fs::path> documentFiles(const std::vector<std::string>& inputs) {
    std::vector<fs::path> files;
    for (const std::string& input : inputs) {
        std::error_code error;
        // A path that does not exist is not a directory either, so it is kept as a file and left
        // to readNodeFile.
        if (!fs::is_directory(input, error)) {
            files.emplace_back(input);
            continue;
        }
        std::vector<fs::path> found;
        // A failed open or increment sets error and ends the loop, so error has to be tested
        // before the empty list: a folder that cannot be listed is not the same as one without
        // documents.
        for (fs::directory_iterator it(input, error), end; !error && it != end;
             it.increment(error)) {
            // The entry's own error is kept apart from the listing's, so one entry whose type
            // cannot be read is skipped without ending the walk.
            std::error_code ignored;
            if (it->path().extension() == ".json" && it->is_regular_file(ignored)) {
                found.push_back(it->path());
            }
        }
        if (error) throw SummaryInputError(input + ": cannot list the folder: " + error.message());
        if (found.empty()) throw SummaryInputError(input + ": the folder holds no *.json document");
        // Directory iteration has no defined order. Each folder is sorted by itself and the
        // arguments keep their order: "b.json" followed by a folder with c.json and a.json gives
        // b, a, c. A file named twice is listed twice.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

}  // namespace

int runSummarize(const std::vector<std::string>& arguments) {
    CLI::App app{
        "Summarises the result documents (quarn --json) of many nodes: one line per\n"
        "document, the median and spread of each group of comparable scores (the same\n"
        "mode, picture, instruction set, processor model and worker count), and the\n"
        "nodes to look at: a wrong row, a failed, stopped or incomplete test, or an\n"
        "outlier score.",
        "quarn summarize"};
    // CLI11 copies these defaults into an option when it is added, so this has to come before the
    // add_option and add_flag calls. It makes "--json=false" an error.
    app.option_defaults()->disable_flag_override();
    app.get_formatter()->column_width(30);
    std::vector<std::string> inputs;
    bool asJson = false;
    std::string chart;
    std::string kText, minPercentText;
    app.add_option("documents", inputs,
                   "Result documents, or folders whose *.json\nfiles are result documents")
        ->type_name("DOC|DIR");
    app.add_flag("--json", asJson, "Print the summary as a JSON document");
    app.add_option("--chart", chart, "Also draw the nodes' scores, flagged\nnodes marked")
        ->type_name("FILE.svg")
        ->check(CLI::Validator([](std::string& text) { return chartPathProblem(text); }, ""));
    app.add_option("--outlier-k", kText,
                   "Flag a score further than K x 1.4826 x MAD\nfrom its group's median "
                   "(default 3.5)")
        ->type_name("K")
        ->check(numberCheck(false));
    app.add_option("--outlier-min-percent", minPercentText,
                   "... and further than P % of the median\n(default 5)")
        ->type_name("P")
        ->check(numberCheck(true));
    app.footer(
        "Groups of fewer than 3 nodes are not judged. Exit status: 0 no node flagged;\n"
        "3 a node computed wrongly (a wrong row or picture); 5 a node flagged otherwise;\n"
        "2 a bad command line or a document that cannot be read (nothing summarised);\n"
        "1 the chart could not be written (when no node was flagged).");
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "quarn summarize: " + std::string(e.what()) + " (see quarn summarize --help)\n";
    });
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // A request for help also arrives as a ParseError, with code 0 and its text on stdout.
        // CLI11's various nonzero codes are folded into kExitUsage, so they cannot be mixed up
        // with the statuses the footer lists.
        return app.exit(e, std::cout, std::cerr) == 0 ? kExitSuccess : kExitUsage;
    }
    // The positional option is not marked as required, so parsing accepts an empty list and the
    // case is caught here.
    if (inputs.empty()) {
        std::fputs(
            "quarn summarize: give the result documents or folders of them to summarise (see "
            "quarn summarize --help)\n",
            stderr);
        return kExitUsage;
    }
    OutlierRule rule;
    // An empty text means the option was not given, and the rule keeps its own default. A text
    // that is present has passed numberCheck, so the parsed optional holds a value. The percentage
    // becomes a fraction: 5 gives 0.05.
    if (!kText.empty()) rule.k = *parseSeconds(kText);
    if (!minPercentText.empty()) rule.minDeviationFraction = *parseSeconds(minPercentText) / 100.0;

    // One document at a time: only its small record is kept.
    std::vector<NodeRecord> records;
    std::size_t unreadable = 0;
    std::size_t total = 0;
    // The outer handler ends the command at the first folder that cannot be used. The inner one
    // goes on to the next file, so a single run reports all the unreadable documents.
    try {
        const std::vector<fs::path> files = documentFiles(inputs);
        total = files.size();
        records.reserve(files.size());
        for (const fs::path& file : files) {
            try {
                records.push_back(readNodeFile(file));
            } catch (const SummaryInputError& e) {
                if (++unreadable <= kShownInputErrors) {
                    std::fprintf(stderr, "quarn summarize: %s\n", e.what());
                }
            }
        }
    } catch (const SummaryInputError& e) {
        std::fprintf(stderr, "quarn summarize: %s\n", e.what());
        return kExitUsage;
    }
    // One unreadable document is enough to stop, since medians and outliers depend on which scores
    // are present. With 23 unreadable documents, 20 messages are followed by "... and 3 more" and
    // then the total.
    if (unreadable > 0) {
        if (unreadable > kShownInputErrors) {
            std::fprintf(stderr, "quarn summarize: ... and %zu more\n",
                         unreadable - kShownInputErrors);
        }
        std::fprintf(stderr,
                     "quarn summarize: %zu of %zu documents could not be read; nothing was "
                     "summarised\n",
                     unreadable, total);
        return kExitUsage;
    }

    // The records are moved out here and must not be used afterwards.
    const FleetSummary summary = summarizeFleet(std::move(records), rule);
    int status = summary.exitStatus;
    bool chartWritten = false;
    // An empty path can only mean that no chart was asked for, because chartPathProblem refuses an
    // empty one. A failed write does not hold back the report below.
    if (!chart.empty()) {
        const std::string svg = fleetChartSvg(summary);
        try {
            chartWritten = writeFileWhole(chart, svg);
        } catch (const FileWriteError& e) {
            std::fprintf(stderr, "quarn summarize: %s\n", e.what());
            // A flagged node is what an operator must hear of first.
            if (status == kExitSuccess) status = kExitFailure;
        }
    }
    if (asJson) {
        std::fputs(jsonText(fleetJson(summary)).c_str(), stdout);
    } else {
        std::fputs(fleetText(summary).c_str(), stdout);
        // Printed only with the text report, since an extra line would spoil the JSON document on
        // stdout.
        if (chartWritten) std::printf("chart written to %s\n", chart.c_str());
    }
    return status;
}

}  // namespace quarn::cli
