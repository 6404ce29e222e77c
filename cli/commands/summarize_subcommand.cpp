// `quarn summarize DOC|DIR ...`: the result documents of a fleet summarised.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/commands/subcommand.h"
#include "cli/documents/summarize_command.h"

namespace quarn::cli {

namespace {

// "FILE.svg" in a folder that exists; the message otherwise.
std::string chartPathProblem(const std::string& text) {
    // Returns an empty string for a usable path, which is how a CLI11 check accepts a value; other
    // text becomes the error message.
    const std::filesystem::path path = text;
    // The comparison is case-sensitive, so "fleet.SVG" is refused. A bare ".svg" is refused too,
    // since std::filesystem treats it as a name without an extension.
    if (path.extension() != ".svg") return "the chart's file name must end in .svg";
    std::error_code error;
    // The overload with an error code returns false instead of throwing when the path does not
    // exist yet, the usual case for a new chart.
    if (std::filesystem::is_directory(path, error))
        return "\"" + text + "\" is a folder, not a file name";
    // "fleet.svg" has an empty parent path, which names no folder, so the current one is checked;
    // "out/fleet.svg" checks "out".
    const std::filesystem::path folder =
        path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    if (!std::filesystem::is_directory(folder, error)) {
        return "the folder \"" + folder.string() + "\" of the chart does not exist";
    }
    return "";
}

// Makes a check that accepts what parseSeconds can read, with 0 accepted on request. The flag is
// captured by value because the validator is used long after this call has returned.
CLI::Validator numberCheck(bool zeroAllowed) {
    return CLI::Validator(
        [zeroAllowed](std::string& text) -> std::string {
            const std::optional<double> value = parseSeconds(text);
            // With zeroAllowed false, "0" parses but fails this test and ends at "must be above 0"
            // below.
            if (value && (*value > 0.0 || zeroAllowed)) return "";
            // Say what is wrong with it: its form, its size, or its value.
            const bool plain = text.find_first_not_of("0123456789.") == std::string::npos &&
                               text.find_first_of("0123456789") != std::string::npos &&
                               std::count(text.begin(), text.end(), '.') <= 1;
            // The order matters: the form is judged first, so "-1" and "1.2.3" are reported as
            // badly written. Plain digits that parseSeconds still refuses are then reported as too
            // large.
            const std::string problem =
                !plain        ? "must be written in digits with at most one decimal point (such as "
                                "3.5: no sign, no exponent)"
                : !value      ? "is too large"
                : zeroAllowed ? "must be 0 or more"
                              : "must be above 0";
            return problem + ", not \"" + text + "\"";
        },
        "");
}

// Holds the values in two stages: CLI11 writes into the members while parsing, then finish() moves
// the text ones into arguments_, which run() hands over. It leaves reporting() and options() at
// their empty defaults because it is not a mode of the run.
class SummarizeInvocation final : public Invocation {
   public:
    // CLI11 keeps references to these members, so the object must not move or die before parsing
    // ends. Inputs and flags go straight into arguments_; the other options go into strings first.
    explicit SummarizeInvocation(CLI::App& app) {
        app.add_option("documents", arguments_.inputs,
                       "Result documents, or folders whose *.json\nfiles are result documents")
            ->type_name("DOC|DIR");
        app.add_flag("--json", arguments_.json, "Print the summary as a JSON document");
        app.add_option("--expect", expect_,
                       "The nodes that should have a document, one\nname a line (default: "
                       "expected-nodes in a\nfolder given); each without one is flagged")
            ->type_name("FILE");
        app.add_flag("--allow-partial", arguments_.allowPartial,
                     "Do not flag a stability test of fewer\nprocessors than its machine has");
        app.add_option("--chart", chart_, "Also draw the nodes' scores, flagged\nnodes marked")
            ->type_name("FILE.svg")
            ->check(CLI::Validator([](std::string& text) { return chartPathProblem(text); }, ""));
        app.add_option("--metrics", metrics_,
                       "Also write every node's metrics in\nPrometheus's text format (replaced "
                       "whole)")
            ->type_name("FILE");
        // K is kept as text so that the check sees exactly what was typed and can quote it. Zero
        // is refused here but accepted for the percentage below.
        app.add_option("--outlier-k", outlierKText_,
                       "Flag a score further than K x 1.4826 x MAD\nfrom its group's median "
                       "(default 3.5)")
            ->type_name("K")
            ->check(numberCheck(false));
        app.add_option("--outlier-min-percent", outlierMinPercentText_,
                       "... and further than P % of the median\n(default 5)")
            ->type_name("P")
            ->check(numberCheck(true));
    }

    // Must run after parsing and before run(), which reads arguments_ alone. An empty string
    // counts as an option not given and leaves its field in arguments_ as it was. The two numbers
    // have passed numberCheck by now, so parsing them again yields a value.
    std::optional<std::string> finish() override {
        if (!chart_.empty()) arguments_.chart = chart_;
        if (!expect_.empty()) arguments_.expect = expect_;
        if (!metrics_.empty()) arguments_.metrics = metrics_;
        if (!outlierKText_.empty()) arguments_.outlierK = parseSeconds(outlierKText_);
        if (!outlierMinPercentText_.empty()) {
            arguments_.outlierMinPercent = parseSeconds(outlierMinPercentText_);
        }
        // No combination of these options is treated as a contradiction, so there is no mistake to
        // report.
        return std::nullopt;
    }
    int run(Publisher&) const override { return runSummarize(arguments_); }

   private:
    SummarizeArguments arguments_;
    std::string chart_;
    std::string metrics_;
    std::string expect_;
    std::string outlierKText_;
    std::string outlierMinPercentText_;
};

}  // namespace

extern const Subcommand kSummarizeSubcommand{
    "summarize",
    "Summarise the result documents of many nodes",
    "Summarises the result documents (quarn --json) of many nodes: one line per\n"
    "document, the median and spread of each group of comparable scores (the same\n"
    "mode, picture, instruction set, processor model and worker count), and the\n"
    "nodes to look at: a wrong row, a failed, stopped or incomplete test, or an\n"
    "outlier score, a test of part of a machine, an expected node without a\n"
    "document, a document that cannot be read.",
    "Groups of fewer than 3 nodes are not judged. Exit status: 0 no node flagged;\n"
    "3 a node computed wrongly (a wrong row or picture); 5 a node flagged otherwise;\n"
    "2 a bad command line or no readable document (nothing summarised);\n"
    "1 the chart could not be written (when no node was flagged).",
    30,
    declareWith<SummarizeInvocation>};

}  // namespace quarn::cli
