/*
 * Turns the selection options into the processors that get workers, using what the topology
 * reports about the machine. Choices that cannot be run end in a SelectionError, while doubts that
 * still allow a run come back as text. Repeats in an explicit list pass through chooseProcessors
 * without a remark; repeatedProcessorsWarning is the separate check for them.
 */
#include "cli/processor_selection.h"

#include <set>

#include "cli/processor_list.h"

namespace quarn::cli {

ProcessorChoice chooseProcessors(const Options& options, const Topology& topology) {
    const std::vector<std::uint64_t> available = topology.available();
    // Must come before the switch: the single case calls front(), which needs a list that is not
    // empty.
    if (available.empty()) throw SelectionError("this process may not run on any processor");
    const std::uint64_t count = topology.processors().size();

    ProcessorChoice choice;
    switch (options.selection) {
        case Selection::available:
            choice.processors = available;
            break;
        case Selection::single:
            choice.processors = {available.front()};
            break;
        case Selection::physical:
            // Picks from the available list, not from all the machine's processors. Unknown cores
            // only add a warning, and the choice stands.
            choice.processors = topology.onePerCore(available);
            if (!topology.knowsCores()) {
                choice.warning =
                    "the system does not say which processors share a core; "
                    "every processor counts as a core of its own";
            }
            break;
        case Selection::list:
            for (std::uint64_t number : options.cpus) {
                const Processor* p = topology.find(number);
                if (p == nullptr) {
                    throw SelectionError("processor " + std::to_string(number) +
                                         " does not exist: this machine has processors 0-" +
                                         std::to_string(count - 1));
                }
                if (!p->available) {
                    throw SelectionError("processor " + std::to_string(number) +
                                         " is not available to this process (it may run on " +
                                         formatProcessorList(available) + ")");
                }
            }
            // Copied only after every number has passed both checks, with the user's order and
            // repeats kept, since each entry means one worker.
            choice.processors = options.cpus;
            break;
    }
    return choice;
}

std::string repeatedProcessorsWarning(const std::vector<std::uint64_t>& processors) {
    // The set drops repeats, so a smaller size reveals them: 0, 0, 1 is reported as 3 workers on 2
    // processors.
    const std::set<std::uint64_t> distinct(processors.begin(), processors.end());
    if (distinct.size() == processors.size()) return "";
    return "the processor list repeats processors (" + std::to_string(processors.size()) +
           " workers on " + std::to_string(distinct.size()) +
           " processors), so the score cannot be compared with scores of one worker per processor";
}

}  // namespace quarn::cli
