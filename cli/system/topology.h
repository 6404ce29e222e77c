#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/system/system_info.h"

namespace quarn::cli {

// One logical processor under the number the library gives it.
struct Processor {
    std::uint64_t number = 0;  // counted across the groups: what the library is handed
    std::uint32_t group = 0;
    std::uint32_t indexInGroup = 0;
    std::optional<std::uint32_t> systemId;
    std::optional<std::uint32_t> core;
    std::optional<std::uint32_t> package;
    std::vector<std::uint64_t> siblings;  // library numbers sharing its core, itself included
    std::optional<std::uint32_t> numaNode;
    bool available = true;
};

// The machine's processors as the library counts them (groups in order, each group's
// processors in order), with what the system says about each.
class Topology {
   public:
    // `groupSizes`: the processors of each group the library can address. `system`: the
    // system's processors in the library's order; entries past the library's count are
    // ignored and processors past the system's list are taken as available and undescribed.
    Topology(const std::vector<std::uint32_t>& groupSizes,
             const std::vector<SystemProcessor>& system);

    const std::vector<Processor>& processors() const { return processors_; }
    std::uint32_t groupCount() const { return groupCount_; }
    const Processor* find(std::uint64_t number) const;

    // Every processor this process may run on, in number order.
    std::vector<std::uint64_t> available() const;
    // From `numbers`, the first processor of each physical core, in the given order. Needs
    // knowsCores(); without it every processor counts as its own core.
    std::vector<std::uint64_t> onePerCore(const std::vector<std::uint64_t>& numbers) const;
    // True when the system said which processors share a core.
    bool knowsCores() const;

   private:
    std::vector<Processor> processors_;
    std::uint32_t groupCount_ = 0;
};

}  // namespace quarn::cli
