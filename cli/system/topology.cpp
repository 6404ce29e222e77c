/*
 * Lines up the library's numbering of processors, which runs across the groups, with the system's
 * description of each. The constructor does the main work: it numbers the processors, copies in
 * the system's entry at the same position, and then turns sibling ids into library numbers. The
 * other methods only read that result. A processor's number is also its index in processors_, so
 * find() needs no search, just a bounds check.
 */
#include "cli/system/topology.h"

#include <algorithm>
#include <map>

namespace quarn::cli {

Topology::Topology(const std::vector<std::uint32_t>& groupSizes,
                   const std::vector<SystemProcessor>& system) {
    groupCount_ = static_cast<std::uint32_t>(groupSizes.size());
    std::uint64_t number = 0;
    for (std::uint32_t group = 0; group < groupSizes.size(); ++group) {
        for (std::uint32_t index = 0; index < groupSizes[group]; ++index, ++number) {
            Processor p;
            p.number = number;
            p.group = group;
            p.indexInGroup = index;
            if (number < system.size()) {
                const SystemProcessor& s = system[static_cast<std::size_t>(number)];
                p.systemId = s.systemId;
                p.core = s.core;
                p.package = s.package;
                p.numaNode = s.numaNode;
                p.available = s.available;
            }
            processors_.push_back(p);
        }
    }

    // Siblings come as system ids; give them the library's numbers.
    std::map<std::uint32_t, std::uint64_t> numberOfSystemId;
    // A pass of its own, because a sibling may have a higher number than the processor that names
    // it. Ids of processors the library does not count get no entry here and are dropped below.
    for (const Processor& p : processors_) {
        if (p.systemId) numberOfSystemId[*p.systemId] = p.number;
    }
    for (Processor& p : processors_) {
        if (p.number >= system.size()) continue;
        for (std::uint32_t id : system[static_cast<std::size_t>(p.number)].siblings) {
            const auto it = numberOfSystemId.find(id);
            if (it != numberOfSystemId.end()) p.siblings.push_back(it->second);
        }
        // Sorted so that the processors of one core hold equal vectors, which onePerCore()
        // compares.
        std::sort(p.siblings.begin(), p.siblings.end());
    }
}

const Processor* Topology::find(std::uint64_t number) const {
    return number < processors_.size() ? &processors_[static_cast<std::size_t>(number)] : nullptr;
}

std::vector<std::uint64_t> Topology::available() const {
    std::vector<std::uint64_t> numbers;
    for (const Processor& p : processors_) {
        if (p.available) numbers.push_back(p.number);
    }
    return numbers;
}

bool Topology::knowsCores() const {
    // std::all_of is true for an empty range, so having no processors must be ruled out first.
    return !processors_.empty() &&
           std::all_of(processors_.begin(), processors_.end(),
                       [](const Processor& p) { return !p.siblings.empty(); });
}

// With sibling sets {0,2} and {1,3}, the input 2, 1, 0, 3 gives 2, 1.
std::vector<std::uint64_t> Topology::onePerCore(const std::vector<std::uint64_t>& numbers) const {
    // A core is named by its sibling set: the same set for every processor on it, whatever
    // numbering of cores and packages the system uses.
    std::vector<std::vector<std::uint64_t>> coresTaken;
    std::vector<std::uint64_t> chosen;
    for (std::uint64_t number : numbers) {
        const Processor* p = find(number);
        std::vector<std::uint64_t> core =
            p && !p->siblings.empty() ? p->siblings : std::vector<std::uint64_t>{number};
        if (std::find(coresTaken.begin(), coresTaken.end(), core) != coresTaken.end()) continue;
        coresTaken.push_back(std::move(core));
        chosen.push_back(number);
    }
    return chosen;
}

}  // namespace quarn::cli
