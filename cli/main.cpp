// The quarn command: runs the benchmark through the library's C interface the way a person
// benchmarking a machine wants it, and checks the picture it rendered.
#include <quarn/quarn.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "cli/commands/subcommand.h"
#include "cli/console/terminal_text.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/reporters/formats.h"
#include "cli/reporters/publisher.h"
#include "cli/system/interrupt.h"

namespace quarn::cli {

namespace {

// Reads the command line and runs its subcommand, or tells what was wrong with it; returns
// the exit status.
int runCommand(int argc, char** argv, Publisher& publisher) {
    const CommandLine commandLine = parseCommandLine(
        argc, argv,
        std::string("quarn ") + QUARN_TOOL_VERSION + " (library " + quarn_get_version() + ")");
    const Invocation& invocation = *commandLine.invocation;
    if (const std::optional<Reporting> reporting = invocation.reporting()) {
        publisher.add(chooseReporters(*reporting));
    }
    if (!commandLine.handled) return invocation.run(publisher);
    if (commandLine.exitStatus == kExitSuccess) return kExitSuccess;
    return invocation.refused(publisher, commandLine.error, commandLine.exitStatus);
}

}  // namespace

}  // namespace quarn::cli

int main(int argc, char** argv) {
    quarn::cli::ignoreBrokenPipes();
    int status = quarn::cli::kExitFailure;
    std::string error;
    quarn::cli::Publisher publisher;
    try {
        status = quarn::cli::runCommand(argc, argv, publisher);
    } catch (const std::exception& e) {
        error = e.what();
        std::fprintf(stderr, "quarn: %s\n", quarn::cli::terminalLine(e.what()).c_str());
    }
    // Standard output flushed, the files of --output and the like written with the status the
    // process really returns, standard output closed.
    return publisher.closeStandardOutput(publisher.finish(status, error));
}
