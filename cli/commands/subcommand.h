#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cli/options.h"

namespace CLI {
class App;
}

// The subcommands of quarn: each is one entry, defined in its own file
// (cli/commands/<name>_subcommand.cpp) and registered by one line in subcommands.cpp.
namespace quarn::cli {

class Publisher;

// What a command line asked of its subcommand, as the subcommand's parser reads it. CLI11
// keeps pointers into it: it stays where it was made.
class Invocation {
   public:
    virtual ~Invocation() = default;

    // After the parser accepted the command line: the mistake in what was given together
    // (options that contradict each other), or nothing.
    virtual std::optional<std::string> finish() { return std::nullopt; }
    // For the modes of the run: what the output is to be, also for a command line refused
    // part-way. Nothing for a subcommand that writes its own output.
    virtual std::optional<Reporting> reporting() const { return std::nullopt; }
    // For the modes of the run, once finish found no mistake: the options to run with.
    virtual std::optional<Options> options() const { return std::nullopt; }

    // Runs what the accepted command line asks for; returns the exit status.
    virtual int run(Publisher& publisher) const = 0;
    // A refused command line whose message is on standard error already: told where the
    // subcommand's output goes (a failure document, for one). Returns the exit status.
    virtual int refused(Publisher&, const std::string& /*error*/, int status) const {
        return status;
    }
};

// One subcommand: its name, its help and its parser, which declares its options on its own
// CLI11 command and returns what will hold their values.
struct Subcommand {
    const char* name;
    const char* summary;      // its line in quarn --help
    const char* description;  // the opening of its own --help, after the usage line
    const char* footer;       // its close: the exit statuses
    std::size_t columnWidth;  // of its help's option names, so that every line fits 80 columns
    std::unique_ptr<Invocation> (*declare)(CLI::App& app);
};

// The parser of a subcommand whose Invocation `Read` declares the options in its constructor.
template <class Read>
std::unique_ptr<Invocation> declareWith(CLI::App& app) {
    return std::make_unique<Read>(app);
}

// Every subcommand, in the order quarn --help lists them.
std::span<const Subcommand* const> subcommands();

}  // namespace quarn::cli
