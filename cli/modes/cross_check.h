#pragma once

// The pure parts of the stability test over scene variants: which variant each run renders,
// where the second render puts each row, and how the renders of a disputed row are voted on.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn::cli {

// The scene variant of run `run` (1, 2, ...) of `seed`: a fixed mix of the two, never 0 (the
// pinned scene), so that the same seed gives the same variants in the same order everywhere.
std::uint64_t variantOf(std::uint64_t seed, std::uint32_t run);

// The second render's plan: every row that the first render's `owners` (slot per row, -1:
// not rendered, which stays -1) gave to one slot goes to another, and each slot gets about
// as many rows as it rendered the first time, since that is what it managed while the others
// rendered theirs: a slot kept back by other work is not made to hold up the render. The rows
// of the slot with the most go first; each to the slot other than its first one with the most
// of its share left (the first in list order after its first one, of those with as much).
// With one worker every row stays on it.
std::vector<std::int32_t> secondRenderPlan(const std::vector<std::int32_t>& owners,
                                           std::size_t workers);

// The first slot after `second` in the list (wrapping round) that is neither `first` nor
// `second`: the third processor of a disputed row. Needs three workers or more.
std::int32_t thirdSlot(std::int32_t first, std::int32_t second, std::size_t workers);

// A plan of `rows` rows that gives each of `disputed` to slotFor(owner) of its row and every
// other row to nobody (-1).
std::vector<std::int32_t> disputePlan(const std::vector<std::uint64_t>& disputed,
                                      const std::vector<std::int32_t>& slots, std::size_t rows);

// One render of a row: the worker slot that rendered it and its bytes.
struct RowVote {
    std::int32_t slot = -1;
    const unsigned char* bytes = nullptr;
};

// How the renders of one row came out: the bytes that more than half of the votes share, if
// any; the slots of the votes that differ from them (outvoted, each once, in vote order); or,
// without such a majority, every slot that voted (each once).
struct RowVerdict {
    bool majority = false;
    std::vector<std::int32_t> outvoted;
    std::vector<std::int32_t> disputing;
};
RowVerdict voteOnRow(const std::vector<RowVote>& votes, std::size_t rowBytes);

// The rows of two pictures (rowBytes each) that differ, among the rows both rendered (owner
// not -1 in each).
std::vector<std::uint64_t> differingRows(const unsigned char* first,
                                         const std::vector<std::int32_t>& firstOwners,
                                         const unsigned char* second,
                                         const std::vector<std::int32_t>& secondOwners,
                                         std::size_t rowBytes);

}  // namespace quarn::cli
