// The command line read: quarn itself, or one of the subcommands of cli/commands/.
#include <CLI/CLI.hpp>
#include <memory>
#include <utility>
#include <vector>

#include "cli/commands/run_options.h"
#include "cli/commands/subcommand.h"
#include "cli/exit_status.h"
#include "cli/options.h"

namespace quarn::cli {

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

// The parser and what each subcommand read, kept together: CLI11 keeps pointers into both.
struct Parser {
    CLI::App app{
        "Measures the processor by rendering a fixed ray-traced picture with one worker\n"
        "per chosen logical processor, and checks that the picture came out right.\n"
        "Processor numbers count across processor groups, as list-cpus shows them.",
        "quarn"};
    std::unique_ptr<Invocation> quarnItself;
    std::vector<std::pair<CLI::App*, std::unique_ptr<Invocation>>> subcommands;
};

// A subcommand with its own help, laid out like the command's.
CLI::App* addSubcommand(CLI::App& app, const Subcommand& subcommand) {
    CLI::App* sub = app.add_subcommand(subcommand.name, subcommand.summary);
    sub->formatter(std::make_shared<UsageFirstFormatter>());
    sub->get_formatter()->column_width(subcommand.columnWidth);
    sub->footer(std::string(subcommand.description) + "\n\n" + subcommand.footer);
    return sub;
}

// An option of quarn itself given with a subcommand, by its name; "" when none was.
std::string runOptionGiven(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() > 0) return option->get_name();
    }
    return "";
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, const std::string& versionText,
                             std::ostream& out, std::ostream& err) {
    const auto parser = std::make_shared<Parser>();
    CLI::App& app = parser->app;
    app.set_version_flag("--version", versionText,
                         "Print the version of the command and the library");
    app.formatter(std::make_shared<UsageFirstFormatter>());
    // Every line of the help fits 80 columns: option names up to 26, descriptions 54.
    app.get_formatter()->column_width(26);
    // A flag is given or not: "--json=1" or "--quiet=yes" is a mistake, not a value.
    app.option_defaults()->disable_flag_override();
    app.require_subcommand(0, 1);

    // `quarn` alone runs the benchmark and takes the modes' old flags; each subcommand has
    // only its own options.
    parser->quarnItself = declareQuarnItself(app);
    for (const Subcommand* subcommand : subcommands()) {
        CLI::App* sub = addSubcommand(app, *subcommand);
        parser->subcommands.emplace_back(sub, subcommand->declare(*sub));
    }

    CommandLine result;
    std::string name = "quarn";
    Invocation* invocation = parser->quarnItself.get();
    // One line per mistake, and the hint where to look.
    const auto refuse = [&](const std::string& problem) {
        err << name << ": " << problem << " (see " << name << " --help)\n";
        result.handled = true;
        result.exitStatus = kExitUsage;
        result.error = problem;
        return result;
    };
    // The subcommand named (quarn itself when none was), its reporting and the name its
    // messages go under.
    const auto settle = [&] {
        for (const auto& [sub, read] : parser->subcommands) {
            if (!sub->parsed()) continue;
            name = "quarn " + sub->get_name();
            invocation = read.get();
        }
        result.invocation = std::shared_ptr<const Invocation>(parser, invocation);
        if (const std::optional<Reporting> reporting = invocation->reporting()) {
            result.reporting = *reporting;
        }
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
    settle();
    if (invocation != parser->quarnItself.get()) {
        // quarn's own options belong to the run: a mode of the run takes its own after its
        // name, and the other subcommands take none.
        const std::string before = runOptionGiven(app);
        if (!before.empty() && invocation->reporting()) {
            return refuse(before + " goes after the subcommand, as " + name + " " + before);
        }
        if (!before.empty()) return refuse(before + " is an option of the run, not of " + name);
    }
    if (const std::optional<std::string> problem = invocation->finish()) return refuse(*problem);
    result.options = invocation->options();
    return result;
}

}  // namespace quarn::cli
