#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>
#include <utility>

#include "cli/exit_status.h"
#include "cli/files/image_file.h"
#include "cli/files/safe_write.h"
#include "cli/processor_list.h"
#include "cli/reporters/formats.h"

namespace quarn::cli {

std::optional<double> parseDuration(const std::string& text, bool allowZero) {
    if (text.empty()) return std::nullopt;
    double unit = 1.0;
    std::string number = text;
    switch (text.back()) {
        case 's':
            unit = 1.0;
            number.pop_back();
            break;
        case 'm':
            unit = 60.0;
            number.pop_back();
            break;
        case 'h':
            unit = 3600.0;
            number.pop_back();
            break;
        default:
            break;
    }
    const std::optional<double> value = parseSeconds(number);
    // A duration so long that it overflows in seconds is no duration either.
    if (!value || !(*value > 0.0 || (allowZero && *value == 0.0)) ||
        !std::isfinite(*value * unit)) {
        return std::nullopt;
    }
    return *value * unit;
}

namespace {

// Decimal digits only, up to `largest`; nothing for anything else.
std::optional<std::uint64_t> parseDecimal(const std::string& text, std::uint64_t largest) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char digit : text) {
        const auto d = static_cast<std::uint64_t>(digit - '0');
        if (value > (largest - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> parseRunCount(const std::string& text) {
    const std::optional<std::uint64_t> value = parseDecimal(text, 0xFFFFFFFFull);
    if (!value || *value == 0) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint64_t> parseVariantSeed(const std::string& text) {
    return parseDecimal(text, ~std::uint64_t{0});
}

std::optional<double> parseSeconds(const std::string& text) {
    // Digits and a decimal point only: no sign, no blank, no exponent, no "inf" or "nan",
    // which the number conversion below would take.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find_first_of("0123456789") == std::string::npos) {
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && std::isfinite(value) && value >= 0.0) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

namespace {

// The help opens with the usage line; the description follows it.
class UsageFirstFormatter : public CLI::Formatter {
   public:
    std::string make_description(const CLI::App*) const override { return ""; }
    std::string make_usage(const CLI::App* app, std::string name) const override {
        return CLI::Formatter::make_usage(app, std::move(name)) + "\n" +
               CLI::Formatter::make_description(app);
    }
};

}  // namespace

namespace {

// The options of the run, as bits: each mode takes some of them (kRunModes below).
enum RunOption : unsigned {
    kCpus = 1u << 0,
    kSingle = 1u << 1,
    kPhysical = 1u << 2,
    kRuns = 1u << 3,
    kMinDuration = 1u << 4,
    kImage = 1u << 5,
    kFiles = 1u << 6,  // --output and every other file format
    kJson = 1u << 7,
    kQuiet = 1u << 8,
    kStopOnError = 1u << 9,
    kDuration = 1u << 10,  // the stability test's DURATION, a positional argument
    kCurve = 1u << 11,     // scaling's --curve
    kAliases = 1u << 12,   // the modes' old flags, on `quarn` itself
    kVariants = 1u << 13,  // the stability test's --variants and --replay SEED
};

// What the run's help closes with: its defaults, its score and its exit statuses.
constexpr const char* kRunFooter =
    "Without options, one worker runs on every processor this process may use, and\n"
    "the run is repeated until the median score is stable: at least 3 runs, more\n"
    "while the scores' coefficient of variation is above 10 %, at most 10 runs and\n"
    "none begun after 2 minutes.\n\n"
    "The score is in points, higher is better: a point is one eighth of the camera\n"
    "samples per busy second of the slowest worker. Each worker pauses 50 ms after\n"
    "every row (not with --stress), so the wall time is longer than the busy time.\n\n"
    "Exit status: 0 done and the picture verified; 1 the library, the system or\n"
    "writing the image or --output failed, or a --stress test was incomplete (a\n"
    "processor not tested at full load for the whole test); 2 bad command line,\n"
    "nothing run; 3 the picture came out wrong (with --stress: a row of any run);\n"
    "4 this build does not run on this processor's vendor; 130 stopped by Ctrl-C\n"
    "(128 + the signal's number for other stops: 143 terminated, 129 hung up).";

// A mode of the run: a subcommand with only its own options. A new mode is a row here, its
// value of Mode and its branch where it runs.
struct RunMode {
    const char* name;
    Mode mode;
    unsigned options;
    const char* summary;      // its line in quarn --help
    const char* description;  // the opening of its own --help
    const char* footer;       // its close, the exit statuses (nullptr: those of the run)
};

constexpr unsigned kEveryFormat = kFiles | kJson | kQuiet;
constexpr RunMode kRunModes[] = {
    {"run", Mode::benchmark,
     kCpus | kSingle | kPhysical | kRuns | kMinDuration | kImage | kEveryFormat,
     "Run the benchmark (the default)",
     "Runs the benchmark: one worker on each chosen processor, repeated until the\n"
     "median score is stable, and checks the picture. quarn alone does the same.",
     nullptr},
    {"stress", Mode::stress,
     kCpus | kSingle | kPhysical | kDuration | kStopOnError | kVariants | kEveryFormat,
     "Stability test at full load for DURATION",
     "Stability test at full load: repeats the run until DURATION (30s, 5m, 1h) is\n"
     "over and checks every row, naming the processor of a wrong one. The old form\n"
     "quarn --stress DURATION does the same.",
     "No pause between rows: every chosen processor is kept fully busy.\n\n"
     "Exit status: 0 every row of every run right and every processor tested at\n"
     "full load; 1 the library, the system or writing --output failed, or the test\n"
     "was incomplete (a processor not tested at full load for the whole test); 2 bad\n"
     "command line, nothing run; 3 a wrong row in any run; 4 this build does not run\n"
     "on this processor's vendor; 130 stopped by Ctrl-C (128 + the signal's number\n"
     "for other stops: 143 terminated, 129 hung up)."},
    {"list-cpus", Mode::listCpus, kFiles | kJson, "Print the processors and their topology",
     "Prints the processors and their topology. The old form quarn --list-cpus does\n"
     "the same.",
     "Exit status: 0 printed; 1 writing --output failed; 2 bad command line."},
    {"scaling", Mode::scaling,
     kCpus | kPhysical | kRuns | kMinDuration | kImage | kCurve | kEveryFormat,
     "One worker, then all; or 1, 2, 4, ... workers",
     "Runs one worker, then the chosen processors, and prints both scores and their\n"
     "ratio; with --curve, 1, 2, 4, ... workers up to the chosen processors, each\n"
     "score and the parallel efficiency. The old forms quarn --scaling and quarn\n"
     "--scaling-curve do the same.",
     nullptr},
};

// The modes' old flags on `quarn` itself, kept for the scripts and recipes that use them.
struct ModeAlias {
    const char* flag;
    const char* mode;  // the subcommand it stands for
    bool curve;        // with scaling's --curve
};
constexpr ModeAlias kModeAliases[] = {{"--stress", "stress", false},
                                      {"--list-cpus", "list-cpus", false},
                                      {"--scaling", "scaling", false},
                                      {"--scaling-curve", "scaling", true}};

const RunMode& runMode(std::string_view name) {
    for (const RunMode& mode : kRunModes) {
        if (name == mode.name) return mode;
    }
    return kRunModes[0];
}

// The options as CLI11 fills them in, with the handles that tell which were given. CLI11
// keeps pointers to these fields: the object stays where it was made.
struct DeclaredOptions {
    Options options;
    std::string cpuText;
    std::string imageText;
    std::vector<std::string> fileTexts;  // one per file format, in fileFormats()' order
    std::string runsText;  // read here, in decimal: the parser's own would take "010" as octal
    std::string minDurationText;
    std::string stressText;
    bool singleFlag = false;
    bool physicalFlag = false;
    bool jsonFlag = false;
    bool curveFlag = false;
    CLI::Option* cpus = nullptr;
    CLI::Option* single = nullptr;
    CLI::Option* physical = nullptr;
    CLI::Option* runs = nullptr;
    CLI::Option* minDuration = nullptr;
    CLI::Option* image = nullptr;
    std::vector<CLI::Option*> files;
    CLI::Option* json = nullptr;
    CLI::Option* quiet = nullptr;
    CLI::Option* stress = nullptr;  // --stress DURATION, or stress's DURATION
    CLI::Option* stopOnError = nullptr;
    CLI::Option* variants = nullptr;  // --variants, then --replay
    CLI::Option* replay = nullptr;
    std::string replayText;
    CLI::Option* curve = nullptr;
    std::vector<CLI::Option*> aliases;  // in kModeAliases' order (--stress among them)
    // Every option declared, with its bit: what an old flag does not take is refused with it.
    std::vector<std::pair<CLI::Option*, unsigned>> declared;
};

bool given(const CLI::Option* option) { return option != nullptr && option->count() > 0; }

CLI::Validator durationCheck() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return parseDuration(text)
                       ? ""
                       : "must be a duration such as 30s, 5m or 1h, not \"" + text + "\"";
        },
        "");
}

// --variants and --replay SEED of the stability test.
void declareVariantOptions(CLI::App& app, DeclaredOptions& d) {
    d.variants = app.add_flag("--variants", d.options.variants,
                              "Render a fresh scene variant each run, twice on\ndifferent "
                              "processors, and compare the rows");
    d.replay = app.add_option("--replay", d.replayText,
                              "Render the variants of SEED (a document's\nsettings.variantSeed); "
                              "implies --variants")
                   ->type_name("SEED")
                   ->check(CLI::Validator(
                       [](std::string& text) -> std::string {
                           return parseVariantSeed(text) ? ""
                                                         : "must be a whole number from 0 to "
                                                           "18446744073709551615, not \"" +
                                                               text + "\"";
                       },
                       ""));
    d.declared.emplace_back(d.variants, kVariants);
    d.declared.emplace_back(d.replay, kVariants);
}

// The options in `which`, their help texts and the checks of their values.
void declareOptions(CLI::App& app, DeclaredOptions& d, unsigned which) {
    const auto add = [&](unsigned bit, CLI::Option* option) {
        d.declared.emplace_back(option, bit);
        return option;
    };
    if (which & kDuration) {
        d.stress = add(kDuration, app.add_option("DURATION", d.stressText,
                                                 "How long: 30s, 5m, 1h or a number of seconds")
                                      ->type_name("")
                                      ->required()
                                      ->check(durationCheck()));
    }
    if (which & kCpus) {
        d.cpus = add(kCpus, app.add_option("--cpus", d.cpuText,
                                           "Run one worker on each listed processor,\ne.g. "
                                           "0-3,8,10-11")
                                ->type_name("LIST")
                                ->check(CLI::Validator(
                                    [](std::string& text) -> std::string {
                                        try {
                                            parseProcessorList(text);
                                            return "";
                                        } catch (const ProcessorListError& e) {
                                            return e.what();
                                        }
                                    },
                                    "")));
    }
    if (which & kSingle)
        d.single = add(kSingle, app.add_flag("--single", d.singleFlag, "Run one worker only"));
    if (which & kPhysical) {
        d.physical = add(
            kPhysical, app.add_flag("--physical", d.physicalFlag,
                                    "Run one worker per physical core, leaving out\nSMT siblings"));
    }
    if (which & kCurve) {
        d.curve =
            add(kCurve, app.add_flag("--curve", d.curveFlag,
                                     "Run 1, 2, 4, ... workers up to the chosen\nprocessors; print "
                                     "each score and the parallel\nefficiency"));
    }
    if (which & kAliases) {
        const char* const help[] = {
            "Same as quarn stress DURATION (the older form)",
            "Same as quarn list-cpus (the older form)",
            "Same as quarn scaling (the older form)",
            "Same as quarn scaling --curve (the older form)",
        };
        for (std::size_t i = 0; i < std::size(kModeAliases); ++i) {
            CLI::Option* option = nullptr;
            if (std::string_view(kModeAliases[i].flag) == "--stress") {
                option = app.add_option("--stress", d.stressText, help[i])
                             ->type_name("DURATION")
                             ->check(durationCheck());
                d.stress = option;
            } else {
                option = app.add_flag(kModeAliases[i].flag, help[i]);
            }
            d.aliases.push_back(add(kAliases, option));
        }
    }
    if (which & kRuns) {
        // Read here, in decimal: the parser's own conversion would take "010" as octal.
        d.runs =
            add(kRuns, app.add_option("--runs", d.runsText,
                                      "Run exactly N times and summarise the scores\n(default: "
                                      "until the median is stable)")
                           ->type_name("N")
                           ->check(CLI::Validator(
                               [](std::string& text) -> std::string {
                                   return parseRunCount(text)
                                              ? ""
                                              : "must be a whole number from 1 to 4294967295, "
                                                "not \"" +
                                                    text + "\"";
                               },
                               "")));
    }
    if (which & kMinDuration) {
        d.minDuration = add(
            kMinDuration,
            app.add_option("--min-duration", d.minDurationText,
                           "Repeat the run until DURATION (30s, 5m, 1h)\nhas passed")
                ->type_name("DURATION")
                ->check(CLI::Validator(
                    [](std::string& text) -> std::string {
                        return parseDuration(text, true)
                                   ? ""
                                   : "must be a duration such as 30s, 5m or 1h, 0 or more, not \"" +
                                         text + "\"";
                    },
                    "")));
    }
    if (which & kImage) {
        d.image = add(
            kImage,
            app.add_option("--image", d.imageText, "Write the picture to FILE (.png or .ppm)")
                ->type_name("FILE")
                ->check(CLI::Validator(
                    [](std::string& text) -> std::string { return imagePathProblem(text); }, "")));
    }
    if (which & kFiles) {
        // An option for each file format; the texts are sized first, since CLI11 keeps
        // pointers.
        d.fileTexts.resize(fileFormats().size());
        for (std::size_t i = 0; i < fileFormats().size(); ++i) {
            const FileFormat& format = fileFormats()[i];
            d.files.push_back(add(kFiles, app.add_option(format.option, d.fileTexts[i], format.help)
                                              ->type_name("FILE")
                                              ->check(CLI::Validator(
                                                  [&format](std::string& text) -> std::string {
                                                      return wholeFilePathProblem(text,
                                                                                  format.fileName);
                                                  },
                                                  ""))));
        }
    }
    if (which & kJson) {
        d.json = add(kJson, app.add_flag("--json", d.jsonFlag,
                                         "Print one JSON document with every result on\nstandard "
                                         "output"));
    }
    if (which & kQuiet) {
        d.quiet = add(kQuiet, app.add_flag("-q,--quiet", d.options.quiet,
                                           "Print only the score; no progress"));
    }
    if (which & kVariants) declareVariantOptions(app, d);
    if (which & kStopOnError) {
        d.stopOnError =
            add(kStopOnError,
                app.add_flag("--stop-on-error", d.options.stopOnError,
                             (which & kAliases) ? "With --stress: stop after the first run "
                                                  "with a\nwrong row"
                                                : "Stop after the first run with a wrong "
                                                  "row"));
    }
}

// The mode `d` asks for: that of its subcommand (`named`), or of the old flag given on `quarn`
// itself (the first, when more were given).
const RunMode& chosenMode(const DeclaredOptions& d, const RunMode& named) {
    for (std::size_t i = 0; i < d.aliases.size(); ++i) {
        if (given(d.aliases[i])) return runMode(kModeAliases[i].mode);
    }
    return named;
}

// Choices that contradict each other, named the way the user typed them; "" when none do.
std::string conflictProblem(const DeclaredOptions& d) {
    const auto together = [](const CLI::Option* first, const CLI::Option* second) {
        return first->get_name() + " and " + second->get_name() + " cannot be used together";
    };
    // An old flag stands for its mode: another mode's flag, or an option its mode does not
    // take, cannot go with it.
    const CLI::Option* alias = nullptr;
    for (const CLI::Option* option : d.aliases) {
        if (!given(option)) continue;
        if (alias != nullptr) return together(alias, option);
        alias = option;
    }
    if (alias != nullptr) {
        const RunMode& mode = chosenMode(d, kRunModes[0]);
        for (const auto& [option, bit] : d.declared) {
            if (bit != kAliases && given(option) && (mode.options & bit) == 0) {
                return together(alias, option);
            }
        }
    }
    const std::pair<CLI::Option*, CLI::Option*> selections[] = {
        {d.cpus, d.single}, {d.cpus, d.physical}, {d.single, d.physical}};
    for (const auto& [first, second] : selections) {
        if (given(first) && given(second)) return together(first, second);
    }
    return "";
}

// What the output is to be, from what the parser took in: also from a command line it refused
// part-way (a file that cannot be written is left out).
Reporting reportingOf(const DeclaredOptions& d, const RunMode& named) {
    Reporting reporting;
    const Mode mode = chosenMode(d, named).mode;
    reporting.mode = mode == Mode::stress     ? "stress"
                     : mode == Mode::listCpus ? "list-cpus"
                                              : "benchmark";
    reporting.json = given(d.json);
    reporting.quiet = given(d.quiet);
    for (std::size_t i = 0; i < d.files.size(); ++i) {
        const FileFormat& format = fileFormats()[i];
        if (!given(d.files[i]) || d.files[i]->results().empty()) continue;
        const std::string& path = d.files[i]->results().back();
        if (path.empty() || !wholeFilePathProblem(path, format.fileName).empty()) continue;
        reporting.files.push_back({format.option, path});
    }
    return reporting;
}

// The options to run with, from what was given; the message for a bad combination instead.
std::optional<std::string> finishOptions(DeclaredOptions& d, const RunMode& named) {
    if (!d.cpuText.empty()) {
        d.options.selection = Selection::list;
        d.options.cpus = parseProcessorList(d.cpuText);
    } else if (given(d.cpus)) {
        // An empty list given on purpose ("--cpus ''") names no processor at all.
        return std::string("--cpus: the processor list is empty");
    }
    if (d.singleFlag) d.options.selection = Selection::single;
    if (d.physicalFlag) d.options.selection = Selection::physical;
    if (!d.imageText.empty()) d.options.image = d.imageText;
    const RunMode& mode = chosenMode(d, named);
    if (given(d.stopOnError) && mode.mode != Mode::stress)
        return std::string("--stop-on-error needs --stress");
    if ((given(d.variants) || given(d.replay)) && mode.mode != Mode::stress)
        return std::string(given(d.variants) ? "--variants" : "--replay") + " needs --stress";
    if (given(d.replay)) d.options.replaySeed = parseVariantSeed(d.replayText);
    d.options.variants = d.options.variants || d.options.replaySeed.has_value();
    if (given(d.runs)) d.options.runs = *parseRunCount(d.runsText);
    d.options.mode = mode.mode;
    // The curve: scaling's --curve, or the old --scaling-curve.
    for (std::size_t i = 0; i < d.aliases.size(); ++i) {
        if (given(d.aliases[i]) && kModeAliases[i].curve) d.curveFlag = true;
    }
    if (mode.mode == Mode::scaling && d.curveFlag) d.options.mode = Mode::scalingCurve;
    if (mode.mode == Mode::stress) d.options.stressSeconds = parseDuration(d.stressText);
    if (given(d.minDuration))
        d.options.minDurationSeconds = *parseDuration(d.minDurationText, true);
    return std::nullopt;
}

}  // namespace

namespace {

// "FILE.svg" in a folder that exists; the message otherwise.
std::string chartPathProblem(const std::string& text) {
    const std::filesystem::path path = text;
    if (path.extension() != ".svg") return "the chart's file name must end in .svg";
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return "\"" + text + "\" is a folder, not a file name";
    const std::filesystem::path folder =
        path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    if (!std::filesystem::is_directory(folder, error)) {
        return "the folder \"" + folder.string() + "\" of the chart does not exist";
    }
    return "";
}

CLI::Validator numberCheck(bool zeroAllowed) {
    return CLI::Validator(
        [zeroAllowed](std::string& text) -> std::string {
            const std::optional<double> value = parseSeconds(text);
            if (value && (*value > 0.0 || zeroAllowed)) return "";
            // Say what is wrong with it: its form, its size, or its value.
            const bool plain = text.find_first_not_of("0123456789.") == std::string::npos &&
                               text.find_first_of("0123456789") != std::string::npos &&
                               std::count(text.begin(), text.end(), '.') <= 1;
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

// The subcommands as CLI11 fills them in. CLI11 keeps pointers to these fields: the object
// stays where it was made.
struct DeclaredSubcommands {
    CLI::App* compare = nullptr;
    CLI::App* chart = nullptr;
    CLI::App* summarize = nullptr;
    CLI::Option* compareJson = nullptr;
    CompareArguments compareArguments;
    ChartArguments chartArguments;
    SummarizeArguments summarizeArguments;
    std::string summarizeChart;
    std::string summarizeMetrics;
    std::string summarizeExpect;
    std::string outlierKText;
    std::string outlierMinPercentText;
};

// A subcommand with its own help, laid out like the command's.
CLI::App* addSubcommand(CLI::App& app, const std::string& name, const std::string& summary,
                        const std::string& description, const std::string& footer,
                        std::size_t columnWidth) {
    CLI::App* sub = app.add_subcommand(name, summary);
    sub->formatter(std::make_shared<UsageFirstFormatter>());
    sub->get_formatter()->column_width(columnWidth);
    sub->footer(description + "\n\n" + footer);
    return sub;
}

void declareSubcommands(CLI::App& app, DeclaredSubcommands& d) {
    d.compare =
        addSubcommand(app, "compare", "Compare the scores of result documents",
                      "Compares the scores of result documents (quarn --json), each later one\n"
                      "against the first: median ratio, its 95 % bootstrap interval, and the\n"
                      "recorded conditions that differ. Higher scores are better. Runs whose\n"
                      "picture was wrong or that have no score are left out, with a warning.",
                      "Exit status: 0 compared, 2 a bad command line or documents that cannot be\n"
                      "read or compared, 1 the system failed to read a file.",
                      26);
    d.compare
        ->add_option("documents", d.compareArguments.documents,
                     "Result documents; each after the first is\ncompared with the first")
        ->type_name("DOC.json");
    d.compareJson =
        d.compare->add_flag("--json", d.compareArguments.json,
                            "Print the comparison as a JSON document, also\nwhen it fails");

    d.chart = addSubcommand(
        app, "chart", "Draw a result document as an SVG chart",
        "Draws a result document (quarn --json) as an SVG chart: the stability test's\n"
        "score over time with wrong runs marked, or the score against the number of\n"
        "workers of a --scaling run with the line of perfect scaling.",
        "Exit status: 0 drawn, 2 a bad command line or a document that cannot be read\n"
        "or has nothing to chart, 1 the system failed to read or write a file.",
        26);
    d.chart->add_option("document", d.chartArguments.document, "The result document to draw")
        ->type_name("DOCUMENT.json");
    d.chart->add_option("chart", d.chartArguments.chart, "The SVG file to write")
        ->type_name("CHART.svg");

    d.summarize = addSubcommand(
        app, "summarize", "Summarise the result documents of many nodes",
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
        30);
    d.summarize
        ->add_option("documents", d.summarizeArguments.inputs,
                     "Result documents, or folders whose *.json\nfiles are result documents")
        ->type_name("DOC|DIR");
    d.summarize->add_flag("--json", d.summarizeArguments.json,
                          "Print the summary as a JSON document");
    d.summarize
        ->add_option("--expect", d.summarizeExpect,
                     "The nodes that should have a document, one\nname a line (default: "
                     "expected-nodes in a\nfolder given); each without one is flagged")
        ->type_name("FILE");
    d.summarize->add_flag("--allow-partial", d.summarizeArguments.allowPartial,
                          "Do not flag a stability test of fewer\nprocessors than its machine has");
    d.summarize
        ->add_option("--chart", d.summarizeChart,
                     "Also draw the nodes' scores, flagged\nnodes marked")
        ->type_name("FILE.svg")
        ->check(CLI::Validator([](std::string& text) { return chartPathProblem(text); }, ""));
    d.summarize
        ->add_option("--metrics", d.summarizeMetrics,
                     "Also write every node's metrics in\nPrometheus's text format (replaced "
                     "whole)")
        ->type_name("FILE");
    d.summarize
        ->add_option("--outlier-k", d.outlierKText,
                     "Flag a score further than K x 1.4826 x MAD\nfrom its group's median "
                     "(default 3.5)")
        ->type_name("K")
        ->check(numberCheck(false));
    d.summarize
        ->add_option("--outlier-min-percent", d.outlierMinPercentText,
                     "... and further than P % of the median\n(default 5)")
        ->type_name("P")
        ->check(numberCheck(true));
}

// The subcommand the command line named, if any.
Command namedCommand(const DeclaredSubcommands& d) {
    if (d.compare->parsed()) return Command::compare;
    if (d.chart->parsed()) return Command::chart;
    if (d.summarize->parsed()) return Command::summarize;
    return Command::run;
}

std::string commandName(Command command) {
    // In the order of Command.
    static constexpr const char* kNames[] = {"quarn", "quarn compare", "quarn chart",
                                             "quarn summarize"};
    return kNames[static_cast<std::size_t>(command)];
}

// An option of the run given with a subcommand, by its name; "" when none was.
std::string runOptionGiven(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() > 0) return option->get_name();
    }
    return "";
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, const std::string& versionText,
                             std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Measures the processor by rendering a fixed ray-traced picture with one worker\n"
        "per chosen logical processor, and checks that the picture came out right.\n"
        "Processor numbers count across processor groups, as list-cpus shows them.",
        "quarn"};
    app.set_version_flag("--version", versionText,
                         "Print the version of the command and the library");
    app.formatter(std::make_shared<UsageFirstFormatter>());
    // Every line of the help fits 80 columns: option names up to 26, descriptions 54.
    app.get_formatter()->column_width(26);
    // A flag is given or not: "--json=1" or "--quiet=yes" is a mistake, not a value.
    app.option_defaults()->disable_flag_override();
    app.require_subcommand(0, 1);

    // `quarn` alone runs the benchmark and takes the modes' old flags; each mode of the run
    // is a subcommand with only its own options, and so are the document subcommands.
    DeclaredOptions d;
    declareOptions(app, d, ~0u & ~(kDuration | kCurve));
    app.footer(std::string(kRunFooter) +
               "\n\nThe flags --stress, --list-cpus, --scaling and --scaling-curve are the older\n"
               "forms of the subcommands stress, list-cpus and scaling, kept for scripts.");
    std::vector<std::unique_ptr<DeclaredOptions>> modeOptions;
    std::vector<CLI::App*> modeCommands;
    for (const RunMode& mode : kRunModes) {
        modeOptions.push_back(std::make_unique<DeclaredOptions>());
        CLI::App* sub = addSubcommand(app, mode.name, mode.summary, mode.description,
                                      mode.footer != nullptr ? mode.footer : kRunFooter, 26);
        declareOptions(*sub, *modeOptions.back(), mode.options);
        modeCommands.push_back(sub);
    }
    DeclaredSubcommands subcommands;
    declareSubcommands(app, subcommands);

    // The mode of the run whose subcommand was named (run when none was), and its options.
    const auto namedMode = [&]() -> std::size_t {
        for (std::size_t i = 0; i < modeCommands.size(); ++i) {
            if (modeCommands[i]->parsed()) return i;
        }
        return modeCommands.size();
    };

    CommandLine result;
    std::string name = "quarn";
    // One line per mistake, and the hint where to look.
    const auto refuse = [&](const std::string& problem) {
        err << name << ": " << problem << " (see " << name << " --help)\n";
        result.handled = true;
        result.exitStatus = kExitUsage;
        result.error = problem;
        // A refused compare tells it in JSON when --json was given, before it or after.
        result.compare.json = subcommands.compareJson->count() > 0 || d.json->count() > 0;
        return result;
    };
    // The command line's reporting, and the name its messages go under.
    const auto settle = [&] {
        result.command = namedCommand(subcommands);
        const std::size_t mode = namedMode();
        if (mode < modeCommands.size()) {
            name = std::string("quarn ") + kRunModes[mode].name;
            result.reporting = reportingOf(*modeOptions[mode], kRunModes[mode]);
        } else {
            name = commandName(result.command);
            result.reporting = reportingOf(d, kRunModes[0]);
        }
        return mode;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        settle();
        if (e.get_exit_code() != 0) return refuse(e.what());
        app.exit(e, out, err);
        result.handled = true;
        result.exitStatus = kExitSuccess;
        return result;
    }
    const std::size_t mode = settle();
    const std::string before = runOptionGiven(app);
    if (result.command != Command::run) {
        if (!before.empty()) return refuse(before + " is an option of the run, not of " + name);
        result.compare = subcommands.compareArguments;
        result.chart = subcommands.chartArguments;
        result.summarize = subcommands.summarizeArguments;
        if (!subcommands.summarizeChart.empty())
            result.summarize.chart = subcommands.summarizeChart;
        if (!subcommands.summarizeExpect.empty())
            result.summarize.expect = subcommands.summarizeExpect;
        if (!subcommands.summarizeMetrics.empty())
            result.summarize.metrics = subcommands.summarizeMetrics;
        if (!subcommands.outlierKText.empty())
            result.summarize.outlierK = parseSeconds(subcommands.outlierKText);
        if (!subcommands.outlierMinPercentText.empty())
            result.summarize.outlierMinPercent = parseSeconds(subcommands.outlierMinPercentText);
        return result;
    }

    const bool named = mode < modeCommands.size();
    if (named && !before.empty()) {
        return refuse(before + " goes after the subcommand, as " + name + " " + before);
    }
    DeclaredOptions& options = named ? *modeOptions[mode] : d;
    const RunMode& runMode = named ? kRunModes[mode] : kRunModes[0];
    std::string problem = conflictProblem(options);
    if (problem.empty()) problem = finishOptions(options, runMode).value_or("");
    if (!problem.empty()) return refuse(problem);
    result.options = options.options;
    return result;
}

}  // namespace quarn::cli
