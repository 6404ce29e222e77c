#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <ostream>
#include <utility>

#include "cli/exit_status.h"
#include "cli/image_file.h"
#include "cli/processor_list.h"

namespace quarn::cli {

std::optional<double> parseDuration(const std::string& text, bool allowZero) {
    if (text.empty()) return std::nullopt;
    double unit = 1.0;
    std::string number = text;
    switch (text.back()) {
        case 's': unit = 1.0; number.pop_back(); break;
        case 'm': unit = 60.0; number.pop_back(); break;
        case 'h': unit = 3600.0; number.pop_back(); break;
        default: break;
    }
    const std::optional<double> value = parseSeconds(number);
    // A duration so long that it overflows in seconds is no duration either.
    if (!value || !(*value > 0.0 || (allowZero && *value == 0.0)) || !std::isfinite(*value * unit)) {
        return std::nullopt;
    }
    return *value * unit;
}

std::optional<std::uint32_t> parseRunCount(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    std::uint64_t value = 0;
    for (const char digit : text) {
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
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

CommandLine parseCommandLine(int argc, const char* const* argv, const std::string& versionText,
                             std::ostream& out, std::ostream& err) {
    Options options;
    std::string cpuText;
    std::string imageText;

    CLI::App app{
        "Measures the processor by rendering a fixed ray-traced picture with one worker\n"
        "per chosen logical processor, and checks that the picture came out right.\n"
        "Processor numbers count across processor groups, as --list-cpus shows them.",
        "quarn"};
    app.set_version_flag("--version", versionText,
                         "Print the version of the command and the library");
    app.formatter(std::make_shared<UsageFirstFormatter>());
    // Every line of the help fits 80 columns: option names up to 26, descriptions 54.
    app.get_formatter()->column_width(26);
    // A flag is given or not: "--json=1" or "--quiet=yes" is a mistake, not a value.
    app.option_defaults()->disable_flag_override();

    auto* cpus = app.add_option("--cpus", cpuText,
                                "Run one worker on each listed processor,\ne.g. 0-3,8,10-11")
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
                         ""));
    bool singleFlag = false;
    bool physicalFlag = false;
    auto* single = app.add_flag("--single", singleFlag, "Run one worker only");
    auto* physical = app.add_flag("--physical", physicalFlag,
                                  "Run one worker per physical core, leaving out\nSMT siblings");
    auto* scaling = app.add_flag(
        "--scaling", options.scaling,
        "Run one worker, then the chosen processors, and\nprint both scores and their ratio");

    auto* scalingCurve = app.add_flag(
        "--scaling-curve", options.scalingCurve,
        "Run 1, 2, 4, ... workers up to the chosen\nprocessors; print each score and the parallel\nefficiency");

    auto* listCpus = app.add_flag("--list-cpus", options.listCpus,
                                  "Print the processors and their topology, then exit");

    // Read here, in decimal: the parser's own conversion would take "010" as octal.
    std::string runsText;
    auto* runs = app.add_option("--runs", runsText,
                                "Run exactly N times and summarise the scores\n(default: until the median is stable)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return parseRunCount(text) ? ""
                                           : "must be a whole number from 1 to 4294967295, not \"" +
                                                 text + "\"";
            },
            ""));
    std::string minDurationText;
    auto* minDuration = app.add_option("--min-duration", minDurationText,
                   "Repeat the run until DURATION (30s, 5m, 1h)\nhas passed")
        ->type_name("DURATION")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return parseDuration(text, true)
                           ? ""
                           : "must be a duration such as 30s, 5m or 1h, 0 or more, not \"" +
                                 text + "\"";
            },
            ""));
    auto* image = app.add_option("--image", imageText, "Write the picture to FILE (.png or .ppm)")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string { return imagePathProblem(text); }, ""));
    app.add_flag("--json", options.json,
                 "Print one JSON document with every result on\nstandard output");
    auto* quiet = app.add_flag("-q,--quiet", options.quiet, "Print only the score; no progress");
    std::string stressText;
    auto* stress =
        app.add_option("--stress", stressText,
                       "Stability test at full load: repeat the run until\n"
                       "DURATION (30s, 5m, 1h) is over and check every\n"
                       "row, naming the processor of a wrong one")
            ->type_name("DURATION")
            ->check(CLI::Validator(
                [](std::string& text) -> std::string {
                    return parseDuration(text) ? ""
                                               : "must be a duration such as 30s, 5m or 1h, not \"" +
                                                     text + "\"";
                },
                ""));
    auto* stopOnError = app.add_flag("--stop-on-error", options.stopOnError,
                                     "With --stress: stop after the first run with a\nwrong row");
    app.footer(
        "Without options, one worker runs on every processor this process may use, and\n"
        "the run is repeated until the median score is stable: at least 3 runs, more\n"
        "while the scores' coefficient of variation is above 10 %, at most 10 runs and\n"
        "none begun after 2 minutes.\n\n"
        "The score is in points, higher is better: a point is one eighth of the camera\n"
        "samples per busy second of the slowest worker. Each worker pauses 50 ms after\n"
        "every row (not with --stress), so the wall time is longer than the busy time.\n\n"
        "Exit status: 0 done and the picture verified; 1 the library, the system or\n"
        "writing the image failed; 2 bad command line, nothing run; 3 the picture came\n"
        "out wrong (with --stress: a row of any run); 4 this build does not run on this\n"
        "processor's vendor; 130 stopped by Ctrl-C (128 + the signal's number for other\n"
        "stops: 143 terminated, 129 hung up).");

    // One line per mistake, and the hint where to look.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "quarn: " + std::string(e.what()) + " (see quarn --help)\n";
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e, out, err);
        return {std::nullopt, status == 0 ? kExitSuccess : kExitUsage};
    }

    // Choices that contradict each other, named the way the user typed them.
    const std::pair<CLI::Option*, CLI::Option*> conflicts[] = {
        {cpus, single},   {cpus, physical},   {single, physical},   {single, scaling},   {single, scalingCurve}, {scaling, scalingCurve}, {listCpus, scalingCurve}, {stress, scalingCurve},
        {listCpus, cpus}, {listCpus, single}, {listCpus, physical}, {listCpus, scaling},
        {listCpus, runs}, {listCpus, minDuration}, {listCpus, image}, {listCpus, quiet},
        {stress, runs},   {stress, minDuration}, {stress, scaling},  {stress, listCpus},
        {stress, image}};
    for (const auto& [first, second] : conflicts) {
        if (*first && *second) {
            err << "quarn: " << first->get_name() << " and " << second->get_name()
                << " cannot be used together (see quarn --help)\n";
            return {std::nullopt, kExitUsage};
        }
    }

    if (!cpuText.empty()) {
        options.selection = Selection::list;
        options.cpus = parseProcessorList(cpuText);
    } else if (*cpus) {
        // An empty list given on purpose ("--cpus ''") names no processor at all.
        err << "quarn: --cpus: the processor list is empty (see quarn --help)\n";
        return {std::nullopt, kExitUsage};
    }
    if (singleFlag) options.selection = Selection::single;
    if (physicalFlag) options.selection = Selection::physical;
    if (!imageText.empty()) options.image = imageText;
    if (*stopOnError && !*stress) {
        err << "quarn: --stop-on-error needs --stress (see quarn --help)\n";
        return {std::nullopt, kExitUsage};
    }
    if (*runs) options.runs = *parseRunCount(runsText);
    if (*stress) options.stressSeconds = parseDuration(stressText);
    if (*minDuration) options.minDurationSeconds = *parseDuration(minDurationText, true);
    return {options, kExitSuccess};
}

}  // namespace quarn::cli
