/*
 * Repeats each event to the reporters in the order they were added, then settles the exit status
 * in two steps. finish flushes standard output, notes in outputFailed_ whether that failed, and
 * hands the status from one reporter to the next. closeStandardOutput comes after it and reads
 * that note, so one lost output is not reported twice. Both steps turn a success into a failure
 * but keep a failure status that is already there.
 */
#include "cli/reporters/publisher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "cli/exit_status.h"
#include "cli/system/system_info.h"

namespace quarn::cli {

namespace {

// Everything written to standard output is flushed; when that fails the command says so and
// fails with it, and `error` says why.
int flushStandardOutput(int status, std::string& error) {
    // Cleared so that a code found below comes from these flushes and not from an earlier call.
    errno = 0;
    std::cout.flush();  // the help and the version go through the C++ stream
    const bool streamFailed = !std::cout;
    // ferror also catches a write that failed earlier in the run, even when this last flush has
    // nothing left to send. errno may then still be 0, which is why another source for the code is
    // asked below.
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (streamFailed || !flushed) {
        int code = errno;
        if (code == 0) code = standardOutputFailure();
        error = std::string("cannot write to standard output") + (code != 0 ? ": " : "") +
                (code != 0 ? std::strerror(code) : "");
        std::fprintf(stderr, "quarn: %s\n", error.c_str());
        return status == kExitSuccess ? kExitFailure : status;
    }
    return status;
}

}  // namespace

void Publisher::add(std::vector<std::unique_ptr<Reporter>> reporters) {
    for (std::unique_ptr<Reporter>& reporter : reporters) reporters_.push_back(std::move(reporter));
}

void Publisher::benchmarkBegins(const MachineInfo& machine,
                                const std::vector<PhaseResult>& phases) {
    for (const auto& r : reporters_) r->benchmarkBegins(machine, phases);
}
void Publisher::benchmarkRun(const Results& results, const PhaseResult& phase,
                             const RunResult& run) {
    for (const auto& r : reporters_) r->benchmarkRun(results, phase, run);
}
void Publisher::benchmarkEnds(const Results& results, bool completed) {
    for (const auto& r : reporters_) r->benchmarkEnds(results, completed);
}
void Publisher::stressBegins(const StressStart& start) {
    for (const auto& r : reporters_) r->stressBegins(start);
}
void Publisher::stressRun(const StressRunDone& done) {
    for (const auto& r : reporters_) r->stressRun(done);
}
void Publisher::stressEnds(const StressResults& results, const MachineInfo& machine) {
    for (const auto& r : reporters_) r->stressEnds(results, machine);
}
void Publisher::processorList(const MachineInfo& machine, const Topology& topology) {
    for (const auto& r : reporters_) r->processorList(machine, topology);
}
void Publisher::earlyFailure(const EarlyFailure& failure) {
    for (const auto& r : reporters_) r->earlyFailure(failure);
}

int Publisher::finish(int status, const std::string& error) {
    std::string outputError;
    status = flushStandardOutput(status, outputError);
    // The command's own error outranks the output failure; with neither, the reporters get an
    // empty string.
    const std::string& why = error.empty() ? outputError : error;
    outputFailed_ = !outputError.empty();
    // Each reporter gets the status the one before it returned: if the first file cannot be
    // written, a 0 becomes kExitFailure and the next file is written with that.
    for (const auto& r : reporters_) status = r->finish(status, why);
    return status;
}

// fclose stands left of the || so that the stream is closed even when outputFailed_ is set.
// Nothing may be written to stdout afterwards.
int Publisher::closeStandardOutput(int status) const {
    errno = 0;
    // A failure said already is not said again.
    if (std::fclose(stdout) == 0 || outputFailed_) return status;
    std::fprintf(stderr, "quarn: cannot write to standard output%s%s\n", errno != 0 ? ": " : "",
                 errno != 0 ? std::strerror(errno) : "");
    return status == kExitSuccess ? kExitFailure : status;
}

}  // namespace quarn::cli
