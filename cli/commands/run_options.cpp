/*
 * Turns the command line of quarn itself, or of one mode of the run, into Options and Reporting.
 * declareOptions registers with CLI11 the options a mode's bits name and binds them to a
 * DeclaredOptions; once the line is parsed, finish() looks for contradictions and then converts
 * the texts, and run() calls the function of the chosen mode. options() and run() therefore need a
 * finish() that returned no problem. reporting() reads what the parser collected instead, so it
 * also works after a failed parse.
 */
#include "cli/commands/run_options.h"

#include <CLI/CLI.hpp>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "cli/commands/run_plan.h"
#include "cli/files/image_file.h"
#include "cli/files/safe_write.h"
#include "cli/processor_list.h"
#include "cli/reporters/formats.h"
#include "cli/reporters/publisher.h"

namespace quarn::cli {

// What the run's help closes with: its defaults, its score and its exit statuses.
const char* const kRunFooter =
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

namespace {

// The modes' old flags on `quarn` itself, kept for the scripts and recipes that use them.
struct ModeAlias {
    // Also the key by which declareOptions finds --stress, the one entry that takes a value.
    const char* flag;
    // A reference needs only the address of the mode, so it does not matter whether that object,
    // defined in another file, is initialised before this table.
    const RunMode& mode;  // that of the subcommand it stands for
    bool curve;           // with scaling's --curve
    const char* help;
};
// The position in this table is an index: handle i in DeclaredOptions::aliases belongs to entry i,
// and chosenMode and finishOptions rely on it. The last two entries share a mode and differ in
// `curve`.
const ModeAlias kModeAliases[] = {
    {"--stress", kStressRun, false, "Same as quarn stress DURATION (the older form)"},
    {"--list-cpus", kListCpusRun, false, "Same as quarn list-cpus (the older form)"},
    {"--scaling", kScalingRun, false, "Same as quarn scaling (the older form)"},
    {"--scaling-curve", kScalingRun, true, "Same as quarn scaling --curve (the older form)"},
};

// The options as CLI11 fills them in, with the handles that tell which were given. CLI11
// keeps pointers to these fields: the object stays where it was made.
struct DeclaredOptions {
    // --quiet, --variants and --stop-on-error are written straight into this; finishOptions fills
    // in the rest from the fields below.
    Options options;
    std::string cpuText;
    std::string imageText;
    std::vector<std::string> fileTexts;  // one per file format, in fileFormats()' order
    std::string runsText;  // read here, in decimal: the parser's own would take "010" as octal
    std::string minDurationText;
    // Filled by --stress or by the positional DURATION, whichever was declared, so finishOptions
    // converts both the same way.
    std::string stressText;
    bool singleFlag = false;
    bool physicalFlag = false;
    bool jsonFlag = false;
    bool curveFlag = false;
    // A handle stays null when the mode does not take the option.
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

// Accepts null, so callers can ask about options this parser never declared. It goes by the count
// and not by the value, which tells an option given with an empty text from one left out.
bool given(const CLI::Option* option) { return option != nullptr && option->count() > 0; }

// A CLI11 validator returns "" to accept and any other text as the error. This one only judges the
// text; finishOptions parses it again for the value.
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
    // Bound to a string and read by parseVariantSeed, like the other numbers here. The upper limit
    // in the message is 2^64 - 1, so a seed may use all 64 bits.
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
    // One bit for both options: a mode takes the pair or refuses the pair.
    d.declared.emplace_back(d.variants, kVariants);
    d.declared.emplace_back(d.replay, kVariants);
}

// The options in `which`, their help texts and the checks of their values.
void declareOptions(CLI::App& app, DeclaredOptions& d, unsigned which) {
    // Each option has to go through here or into `declared` by hand: conflictProblem walks that
    // list, and an option absent from it would be silently accepted beside an old flag.
    const auto add = [&](unsigned bit, CLI::Option* option) {
        d.declared.emplace_back(option, bit);
        return option;
    };
    // Required, so CLI11 fails the parse when it is missing and finishOptions can count on a
    // checked text. The empty type name keeps the default TEXT out of the help.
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
                                        // Parsed for the exception alone: its message becomes the
                                        // validator's answer, and the list itself is built later
                                        // in finishOptions.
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
    // Not declared on quarn itself, where --scaling-curve makes finishOptions set the same
    // curveFlag.
    if (which & kCurve) {
        d.curve =
            add(kCurve, app.add_flag("--curve", d.curveFlag,
                                     "Run 1, 2, 4, ... workers up to the chosen\nprocessors; print "
                                     "each score and the parallel\nefficiency"));
    }
    if (which & kAliases) {
        for (std::size_t i = 0; i < std::size(kModeAliases); ++i) {
            CLI::Option* option = nullptr;
            if (std::string_view(kModeAliases[i].flag) == "--stress") {
                option = app.add_option("--stress", d.stressText, kModeAliases[i].help)
                             ->type_name("DURATION")
                             ->check(durationCheck());
                // Stored here as well as in `aliases`, so the handle is the same whether the
                // duration came from the old flag or from the subcommand.
                d.stress = option;
            } else {
                // No variable is bound: whether the flag was given is read from its count, through
                // `aliases`.
                option = app.add_flag(kModeAliases[i].flag, kModeAliases[i].help);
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
                        // `true` admits a duration of 0, which is why durationCheck() is not used
                        // here. finishOptions must pass it too, or a 0 accepted here would have no
                        // value to dereference there.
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
            // The validator below keeps this reference until the line is parsed, so fileFormats()
            // has to return a lasting list and not a temporary one.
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
        // The help differs because quarn itself, the parser with kAliases, runs the benchmark
        // unless --stress is given.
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
    // Searches in the table's order, not in the order typed. A subcommand's parser has no aliases,
    // so `named` stands. Two old flags at once get past this function but not past
    // conflictProblem.
    for (std::size_t i = 0; i < d.aliases.size(); ++i) {
        if (given(d.aliases[i])) return kModeAliases[i].mode;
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
    // For "--scaling --stress 5m" the loop meets --stress first, as the table does, and the
    // message reads "--stress and --scaling cannot be used together".
    for (const CLI::Option* option : d.aliases) {
        if (!given(option)) continue;
        if (alias != nullptr) return together(alias, option);
        alias = option;
    }
    if (alias != nullptr) {
        // kBenchmarkRun only fills the parameter: an old flag was given, so chosenMode returns
        // that flag's mode.
        const RunMode& mode = chosenMode(d, kBenchmarkRun);
        for (const auto& [option, bit] : d.declared) {
            // "--list-cpus --cpus 0-3" stops here: kListCpusRun has kFiles and kJson, so its
            // options & kCpus is 0. The alias bit is skipped because that mode lacks kAliases too,
            // and the flag would otherwise conflict with itself.
            if (bit != kAliases && given(option) && (mode.options & bit) == 0) {
                return together(alias, option);
            }
        }
    }
    // The three pairs cover every two of the three options. Each of them sets options.selection in
    // finishOptions, where a later one would overwrite an earlier one.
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
    reporting.mode = chosenMode(d, named).document;
    // Counts are used here and not the bound variables, because CLI11 collects what was typed
    // first and fills the variables afterwards; a mistake on the line can leave them at their
    // defaults.
    reporting.json = given(d.json);
    reporting.quiet = given(d.quiet);
    for (std::size_t i = 0; i < d.files.size(); ++i) {
        const FileFormat& format = fileFormats()[i];
        if (!given(d.files[i]) || d.files[i]->results().empty()) continue;
        // The last path counts when the option was repeated on a line that was refused.
        const std::string& path = d.files[i]->results().back();
        // Checked again although the option has a validator: the parse may have failed before that
        // validator ran.
        if (path.empty() || !wholeFilePathProblem(path, format.fileName).empty()) continue;
        reporting.files.push_back({format.option, path});
    }
    return reporting;
}

// The options to run with, from what was given; the message for a bad combination instead.
std::optional<std::string> finishOptions(DeclaredOptions& d, const RunMode& named) {
    // Expects a line that parsed and that conflictProblem passed. The validators have then
    // accepted each text, so the conversions below can be used without testing them again.
    if (!d.cpuText.empty()) {
        d.options.selection = Selection::list;
        d.options.cpus = parseProcessorList(d.cpuText);
    } else if (given(d.cpus)) {
        // An empty list given on purpose ("--cpus ''") names no processor at all.
        return std::string("--cpus: the processor list is empty");
    }
    // At most one of --cpus, --single and --physical is left by now, so these assignments cannot
    // undo each other; with none, the default selection stays.
    if (d.singleFlag) d.options.selection = Selection::single;
    if (d.physicalFlag) d.options.selection = Selection::physical;
    if (!d.imageText.empty()) d.options.image = d.imageText;
    const RunMode& mode = chosenMode(d, named);
    // This and the next check serve quarn itself without an old flag: it declares these options
    // for the sake of --stress, so the message names what is absent. Beside an old flag that does
    // not take them, conflictProblem has already answered.
    if (given(d.stopOnError) && (mode.options & kStopOnError) == 0)
        return std::string("--stop-on-error needs --stress");
    if ((given(d.variants) || given(d.replay)) && (mode.options & kVariants) == 0)
        return std::string(given(d.variants) ? "--variants" : "--replay") + " needs --stress";
    if (given(d.replay)) d.options.replaySeed = parseVariantSeed(d.replayText);
    // Has to follow the line that sets replaySeed. "--replay 0" turns the variants on as well,
    // since has_value() asks whether there is a seed and not whether it is nonzero.
    d.options.variants = d.options.variants || d.options.replaySeed.has_value();
    if (given(d.runs)) d.options.runs = *parseRunCount(d.runsText);
    d.options.mode = mode.mode;
    // The curve: scaling's --curve, or the old --scaling-curve.
    for (std::size_t i = 0; i < d.aliases.size(); ++i) {
        // For --scaling-curve, entry 3 of the table, this sets the flag that --curve would have
        // set, and the next step treats both alike.
        if (given(d.aliases[i]) && kModeAliases[i].curve) d.curveFlag = true;
    }
    // Comes after the plain assignment of mode.mode, which would otherwise overwrite it. Both
    // curve forms use the RunMode of scaling, so only options.mode tells a curve from a plain
    // scaling run.
    if ((mode.options & kCurve) != 0 && d.curveFlag) d.options.mode = Mode::scalingCurve;
    if ((mode.options & kDuration) != 0) d.options.stressSeconds = parseDuration(d.stressText);
    if (given(d.minDuration))
        d.options.minDurationSeconds = *parseDuration(d.minDurationText, true);
    return std::nullopt;
}

// The command line of a mode of the run, as its parser reads it.
class RunInvocation final : public Invocation {
   public:
    // Nothing is declared yet: the caller still has to pass declared() to declareOptions, or the
    // parser would know no options.
    explicit RunInvocation(const RunMode& mode) : mode_(mode) {}

    DeclaredOptions& declared() { return d_; }

    std::optional<std::string> finish() override {
        // Contradictions come first, since finishOptions changes d_.options as it goes and assumes
        // there are none. An empty string stands for "no problem" until the return turns it into
        // nullopt.
        std::string problem = conflictProblem(d_);
        if (problem.empty()) problem = finishOptions(d_, mode_).value_or("");
        if (problem.empty()) return std::nullopt;
        return problem;
    }
    // Built anew on each call from the parser's handles, so it needs no finish() before it.
    std::optional<Reporting> reporting() const override { return reportingOf(d_, mode_); }
    std::optional<Options> options() const override { return d_.options; }
    int run(Publisher& publisher) const override {
        // The mode is looked up again because an old flag may replace mode_: "quarn --stress 5m"
        // has kBenchmarkRun in mode_ but calls the run function of kStressRun.
        return chosenMode(d_, mode_).run(d_.options, reportingOf(d_, mode_), publisher);
    }
    int refused(Publisher& publisher, const std::string& error, int status) const override {
        // Only the mode's name is taken from the reporting, so the failure is recorded under the
        // mode that was asked for.
        return refusedRun(publisher, reportingOf(d_, mode_).mode, error, status);
    }

   private:
    // Held by reference, so the mode must outlive the invocation; the RunMode constants at
    // namespace scope do.
    const RunMode& mode_;
    DeclaredOptions d_;
};

}  // namespace

std::unique_ptr<Invocation> declareRunMode(CLI::App& app, const RunMode& mode) {
    // Created on the heap before anything is declared, because CLI11 is given addresses inside it.
    // Returning the unique_ptr moves the pointer and leaves the object in place.
    auto invocation = std::make_unique<RunInvocation>(mode);
    declareOptions(app, invocation->declared(), mode.options);
    return invocation;
}

std::unique_ptr<Invocation> declareQuarnItself(CLI::App& app) {
    auto invocation = std::make_unique<RunInvocation>(kBenchmarkRun);
    // Every bit except 10 and 11, so kAliases is among them. DURATION is a required positional and
    // would make a bare `quarn` fail; --curve has its counterpart in --scaling-curve.
    declareOptions(app, invocation->declared(), ~0u & ~(kDuration | kCurve));
    app.footer(std::string(kRunFooter) +
               "\n\nThe flags --stress, --list-cpus, --scaling and --scaling-curve are the older\n"
               "forms of the subcommands stress, list-cpus and scaling, kept for scripts.");
    return invocation;
}

}  // namespace quarn::cli
