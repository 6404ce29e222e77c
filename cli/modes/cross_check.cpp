#include "cli/modes/cross_check.h"

#include <algorithm>
#include <cstring>

namespace quarn::cli {

namespace {

// A 64-bit finaliser: every input bit moves every output bit.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

bool sameRow(const unsigned char* a, const unsigned char* b, std::size_t rowBytes) {
    return std::memcmp(a, b, rowBytes) == 0;
}

void addOnce(std::vector<std::int32_t>& slots, std::int32_t slot) {
    if (std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
}

}  // namespace

std::uint64_t variantOf(std::uint64_t seed, std::uint32_t run) {
    const std::uint64_t variant = mix(seed + 0x9E3779B97F4A7C15ull * run);
    return variant != 0 ? variant : 1;
}

std::vector<std::int32_t> nextSlotPlan(const std::vector<std::int32_t>& owners,
                                       std::size_t workers) {
    std::vector<std::int32_t> plan(owners.size(), -1);
    for (std::size_t row = 0; row < owners.size(); ++row) {
        if (owners[row] >= 0 && workers > 0)
            plan[row] =
                static_cast<std::int32_t>((static_cast<std::size_t>(owners[row]) + 1) % workers);
    }
    return plan;
}

std::vector<std::int32_t> disputePlan(const std::vector<std::uint64_t>& disputed,
                                      const std::vector<std::int32_t>& slots, std::size_t rows) {
    std::vector<std::int32_t> plan(rows, -1);
    for (std::size_t i = 0; i < disputed.size() && i < slots.size(); ++i) {
        if (disputed[i] < rows) plan[static_cast<std::size_t>(disputed[i])] = slots[i];
    }
    return plan;
}

RowVerdict voteOnRow(const std::vector<RowVote>& votes, std::size_t rowBytes) {
    RowVerdict verdict;
    for (const RowVote& candidate : votes) {
        const auto agreeing = std::count_if(votes.begin(), votes.end(), [&](const RowVote& v) {
            return sameRow(v.bytes, candidate.bytes, rowBytes);
        });
        if (static_cast<std::size_t>(agreeing) * 2 <= votes.size()) continue;
        verdict.majority = true;
        for (const RowVote& v : votes) {
            if (!sameRow(v.bytes, candidate.bytes, rowBytes)) addOnce(verdict.outvoted, v.slot);
        }
        return verdict;
    }
    for (const RowVote& v : votes) addOnce(verdict.disputing, v.slot);
    return verdict;
}

std::vector<std::uint64_t> differingRows(const unsigned char* first,
                                         const std::vector<std::int32_t>& firstOwners,
                                         const unsigned char* second,
                                         const std::vector<std::int32_t>& secondOwners,
                                         std::size_t rowBytes) {
    std::vector<std::uint64_t> rows;
    const std::size_t count = std::min(firstOwners.size(), secondOwners.size());
    for (std::size_t row = 0; row < count; ++row) {
        if (firstOwners[row] < 0 || secondOwners[row] < 0) continue;
        if (!sameRow(first + row * rowBytes, second + row * rowBytes, rowBytes))
            rows.push_back(row);
    }
    return rows;
}

}  // namespace quarn::cli
