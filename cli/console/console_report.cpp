/*
 * Turns the machine description, the phases with their runs and the processor topology into text
 * for the console. Nothing is printed here and no state is kept: each function builds a string
 * from its arguments and returns it. The small phrases (the phase title, the workers, the score
 * summary) are shared by the longer texts. The header, run line, results and topology end with a
 * newline, while the phrases and the not-tested notice leave that to the caller.
 */
#include "cli/console/console_report.h"

#include "cli/console/terminal_text.h"
#include "cli/console/text_format.h"
#include "cli/processor_list.h"

namespace quarn::cli {

namespace {

// A present 0 prints as "0"; the dash stands for an absent value.
std::string optionalText(const std::optional<std::uint32_t>& value) {
    return value ? std::to_string(*value) : "-";
}

// With one run the median is that run's score, so no spread is shown. The coefficient of variation
// is a fraction, left out when absent: 0.012 prints as "CV 1.2 %".
std::string scoreSummaryText(const PhaseResult& phase) {
    const Summary s = phase.scores();
    if (s.count == 1) return format("%.0f points (higher is better)", s.median);
    std::string text =
        format("median %.0f points (higher is better), min %.0f, max %.0f", s.median, s.min, s.max);
    if (s.coefficientOfVariation) text += format(", CV %.1f %%", *s.coefficientOfVariation * 100.0);
    return text + format(" (%zu runs)", s.count);
}

}  // namespace

// Phase::main gives an empty title, which runLineText tests for. The switch has no default, so
// compilers that check enum switches can point out a Phase added later.
std::string phaseTitle(const PhaseResult& phase) {
    switch (phase.phase) {
        case Phase::single:
            return "single worker";
        case Phase::multi:
        case Phase::curve:
            return phase.processors.size() == 1
                       ? std::string("1 worker")
                       : std::to_string(phase.processors.size()) + " workers";
        case Phase::main:
            break;
    }
    return "";
}

// A lone processor is named directly; for more, the count comes first and formatProcessorList
// writes the list.
std::string workersText(const std::vector<std::uint64_t>& processors) {
    if (processors.size() == 1) return "1 worker on processor " + std::to_string(processors[0]);
    return std::to_string(processors.size()) + " workers on processors " +
           formatProcessorList(processors);
}

// Reads just the processors of each phase, so phases without runs will do.
std::string headerText(const MachineInfo& machine, const std::vector<PhaseResult>& phases) {
    // The processor's name, the system's and the node's come from outside (the processor, the
    // system, the job engine's environment): each is made safe to print.
    std::string text = "quarn " + machine.toolVersion + " (library " + machine.libraryVersion +
                       ", instruction set " + terminalLine(machine.instructionSet) +
                       ", scene variant " + std::to_string(machine.sceneVariant) + ")\n";
    text += "processor: " +
            (machine.processorBrand.empty() ? "unknown" : terminalLine(machine.processorBrand)) +
            " (" + terminalLine(machine.vendor) + "), " +
            std::to_string(machine.logicalProcessors) + " logical processors";
    if (machine.groupSizes.size() > 1)
        text += " in " + std::to_string(machine.groupSizes.size()) + " groups";
    // Shown when the two counts differ: 64 logical processors with 48 available adds ", 48
    // available".
    if (machine.availableProcessors != machine.logicalProcessors) {
        text += ", " + std::to_string(machine.availableProcessors) + " available";
    }
    // The leading newline closes the processor line, which stayed open for the optional group and
    // availability parts.
    text += "\nsystem: " + terminalLine(machine.operatingSystem) + "\n";
    text += terminalLine(identityText(machine.identity)) + "\n";
    // Two phases read as one sentence, such as "running 1 worker on processor 0, then 8 workers on
    // processors ...".
    for (std::size_t i = 0; i < phases.size(); ++i) {
        text += (i == 0 ? "running " : ", then ") + workersText(phases[i].processors);
    }
    return text + "\n";
}

// The space after the title is dropped with an empty title, giving "run 2: ..." rather than " run
// 2: ...". The title is a named local so that its c_str() stays valid through the call.
std::string runLineText(const PhaseResult& phase, const RunResult& run) {
    const std::string title = phaseTitle(phase);
    return format("%s%srun %u: score %.0f, busy max %.2f s, wall %.1f s, %s\n", title.c_str(),
                  title.empty() ? "" : " ", run.number, static_cast<double>(run.score),
                  run.maxBusySeconds, run.wallSeconds, verdictText(run.picture).c_str());
}

std::string resultsText(const Results& results) {
    // A stopped run returns before any score, even if some runs were completed.
    if (results.stopped) return "run stopped; no score\n";
    std::string text;
    // Sums the wall time of every run in every phase, not just the last one.
    double wall = 0.0;
    for (const PhaseResult& phase : results.phases) {
        for (const RunResult& run : phase.runs) wall += run.wallSeconds;
        if (results.options.mode == Mode::scaling || results.options.mode == Mode::scalingCurve) {
            text += "score with " + workersText(phase.processors) + ": " + scoreSummaryText(phase) +
                    "\n";
        } else {
            text += "score: " + scoreSummaryText(phase) + "\n";
        }
    }
    text += "a point is one eighth of the camera samples per busy second of the slowest worker\n";
    if (const auto curve = results.scalingCurve(); !curve.empty()) {
        text += "scaling curve: workers, median score, parallel efficiency\n";
        for (const Results::CurvePoint& p : curve) {
            // Efficiency is a fraction: 0.95 prints as "95.0 %".
            text += format("  %4zu  %10.0f  %5.1f %%\n", p.workers, p.medianScore,
                           p.efficiency * 100.0);
        }
    }
    if (const auto ratio = results.scalingRatio()) {
        text += format("scaling: %.2f x the single worker's score with %zu workers\n", *ratio,
                       results.phases.back().processors.size());
    }
    // Guards both back() calls, which are undefined on an empty vector. The busy times come from
    // the last run of the last phase, and are labelled so when several runs were completed.
    if (!results.phases.empty() && !results.phases.back().runs.empty()) {
        const RunResult& last = results.phases.back().runs.back();
        text += format("worker busy time%s: min %.2f s, mean %.2f s, max %.2f s\n",
                       results.completedRuns() > 1 ? " (last run)" : "", last.minBusySeconds,
                       last.meanBusySeconds, last.maxBusySeconds);
    }
    text += format("wall time: %.1f s (each worker pauses 50 ms after every row)\n", wall);

    const std::size_t mismatched = results.mismatchedRuns();
    const std::size_t runs = results.completedRuns();
    if (mismatched == 0) {
        text += runs == 1   ? std::string("picture verified\n")
                : runs == 2 ? std::string("picture verified in both runs\n")
                            : format("picture verified in all %zu runs\n", runs);
    } else {
        // Lists just the runs whose picture failed, across all phases; the run number is left out
        // when there was a single run.
        for (const PhaseResult& phase : results.phases) {
            for (const RunResult& run : phase.runs) {
                if (run.picture.verified()) continue;
                text += runs == 1
                            ? verdictText(run.picture) + "\n"
                            : format("run %u: ", run.number) + verdictText(run.picture) + "\n";
            }
        }
    }
    return text;
}

// The column widths in the format below match the heading, so change both together. A sibling list
// longer than 8 characters pushes the last column right.
std::string topologyText(const Topology& topology) {
    std::string text = "processor  group  index  system-id  core  package  siblings  available\n";
    for (const Processor& p : topology.processors()) {
        const std::string siblings = p.siblings.empty() ? "-" : formatProcessorList(p.siblings);
        text += format(
            "%9llu  %5u  %5u  %9s  %4s  %7s  %-8s  %s\n", static_cast<unsigned long long>(p.number),
            p.group, p.indexInGroup, optionalText(p.systemId).c_str(), optionalText(p.core).c_str(),
            optionalText(p.package).c_str(), siblings.c_str(), p.available ? "yes" : "no");
    }
    return text;
}

// Slots are positions in processors, not processor numbers: with processors 4, 6, 8 and slot 1,
// processor 6 is named. A slot past the end is skipped, and the singular or plural wording follows
// the processors actually listed.
std::string notTestedText(const std::vector<std::uint64_t>& processors,
                          const std::vector<std::uint32_t>& slots) {
    std::vector<std::uint64_t> untested;
    for (const std::uint32_t slot : slots) {
        if (slot < processors.size()) untested.push_back(processors[slot]);
    }
    return std::string("not tested: ") + (untested.size() == 1 ? "processor " : "processors ") +
           formatProcessorList(untested) + " (the system would not start " +
           (untested.size() == 1 ? "its worker thread)" : "their worker threads)");
}

}  // namespace quarn::cli
