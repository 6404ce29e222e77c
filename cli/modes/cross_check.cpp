/*
 * Plans and judges repeated renders of the same picture, so that a row rendered differently can be
 * traced to a worker slot. A first render's owners feed secondRenderPlan, differingRows compares
 * the two pictures, thirdSlot and disputePlan arrange a further render of the disputed rows, and
 * voteOnRow weighs the results. The functions keep no state, and a slot of -1 means nobody
 * throughout.
 */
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
    // The unsigned arithmetic wraps, and the multiplier is odd, so different runs of one seed feed
    // different values into mix. mix turns 0 into 0 and can be undone step by step, so only a sum
    // of 0 needs the replacement by 1.
    const std::uint64_t variant = mix(seed + 0x9E3779B97F4A7C15ull * run);
    return variant != 0 ? variant : 1;
}

// For owners 0, 0, 0, 1, 2 and three workers the shares are 3, 1, 1 and the plan becomes 1, 2, 1,
// 0, 0. Owners outside the worker range are treated like -1.
std::vector<std::int32_t> secondRenderPlan(const std::vector<std::int32_t>& owners,
                                           std::size_t workers) {
    std::vector<std::int32_t> plan(owners.size(), -1);
    if (workers == 0) return plan;
    std::vector<std::int64_t> left(workers, 0);
    for (const std::int32_t owner : owners) {
        if (owner >= 0 && static_cast<std::size_t>(owner) < workers)
            ++left[static_cast<std::size_t>(owner)];
    }
    // The rows of the slot that rendered most go out first: they have the fewest places to
    // go, as none of them may stay.
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < owners.size(); ++row) {
        if (owners[row] >= 0 && static_cast<std::size_t>(owners[row]) < workers)
            rows.push_back(row);
    }
    const std::vector<std::int64_t> share = left;
    // Slots with equal shares are ordered by number, which keeps each slot's rows together, and
    // the stable sort leaves those in picture order. The plan is therefore the same for the same
    // input.
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
        const auto slotA = static_cast<std::size_t>(owners[a]);
        const auto slotB = static_cast<std::size_t>(owners[b]);
        return share[slotA] != share[slotB] ? share[slotA] > share[slotB] : slotA < slotB;
    });
    for (const std::size_t row : rows) {
        const auto first = static_cast<std::size_t>(owners[row]);
        std::size_t chosen = (first + 1) % workers;
        // Among the others, in list order from the one after the first, the most left.
        for (std::size_t step = 1; step < workers; ++step) {
            const std::size_t slot = (first + step) % workers;
            // Strictly greater, so a tie stays with the slot met first.
            if (left[slot] > left[chosen]) chosen = slot;
        }
        // May drop below zero when one slot rendered more than all the others together, hence the
        // signed counts.
        --left[chosen];
        plan[row] = static_cast<std::int32_t>(chosen);
    }
    return plan;
}

// With 3 workers, first 2 and second 1, the search tries 2, skips it and returns 0. Two workers
// leave no candidate and give -1.
std::int32_t thirdSlot(std::int32_t first, std::int32_t second, std::size_t workers) {
    const auto n = static_cast<std::int32_t>(workers);
    for (std::int32_t step = 1; step < n; ++step) {
        const std::int32_t slot = (second + step) % n;
        if (slot != first && slot != second) return slot;
    }
    return -1;
}

// The two lists are matched by position: disputed rows 4 and 7 with slots 2 and 0 give row 4 to
// slot 2 and row 7 to slot 0. Surplus entries and rows beyond the plan are dropped.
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
        // Exactly half is not enough: two differing votes give 1 * 2 <= 2 and no majority, while
        // two equal votes of three give 4 > 3. Only one version of the bytes can pass, so the
        // first found settles it.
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
        // A row that either render left out has no fresh bytes to compare, so it is not counted as
        // differing.
        if (firstOwners[row] < 0 || secondOwners[row] < 0) continue;
        if (!sameRow(first + row * rowBytes, second + row * rowBytes, rowBytes))
            rows.push_back(row);
    }
    return rows;
}

}  // namespace quarn::cli
