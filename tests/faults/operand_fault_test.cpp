// The operand patterns of the test variant's faults: their derivation from a seed, and which
// operands match them.
#include "tests/faults/operand_fault.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Native::faults::derivePattern;
using Native::faults::matches;
using Native::faults::OperandOp;
using Native::faults::OperandPattern;

// The lookup is exact: "MUL" and "mul " with a trailing space find nothing, so neither case nor
// blanks are smoothed over. A name that is found must also come back unchanged from operandOpName,
// which keeps the two directions in step.
TEST(OperandFault, OperationsAreNamed) {
    const std::vector<std::tuple<const char*, std::optional<OperandOp>>> cases = {
        {"mul", OperandOp::mul}, {"add", OperandOp::add}, {"sqrt", OperandOp::sqrt},
        {"cmp", OperandOp::cmp}, {"MUL", std::nullopt},   {"div", std::nullopt},
        {"", std::nullopt},      {"mul ", std::nullopt},
    };
    for (const auto& [name, op] : cases) {
        EXPECT_EQ(Native::faults::operandOpNamed(name), op) << '"' << name << '"';
        if (op) {
            // The characters are compared here; EXPECT_EQ on two const char* would compare their
            // addresses.
            EXPECT_STREQ(Native::faults::operandOpName(*op), name);
        }
    }
}

TEST(OperandFault, APatternHasItsBitsWithinTheOperandsAndComesFromTheSeed) {
    using Native::faults::OperandField;
    // A row holds operation, bit count, seed, field and the operand bits expected. The first
    // operand fills bits 0-31 and the second bits 32-63, so sqrt, with one operand, has only the
    // low half. Some counts take all there is: 32 for sqrt, 46 (23 + 23) for the fractions of cmp,
    // 23 for the fraction of sqrt. The mask must then equal the operand bits exactly.
    const std::vector<
        std::tuple<OperandOp, std::int32_t, std::uint64_t, OperandField, std::uint64_t>>
        cases = {
            {OperandOp::mul, 0, 1, OperandField::all, ~0ull},
            {OperandOp::mul, 1, 2, OperandField::all, ~0ull},
            {OperandOp::add, 20, 3, OperandField::all, ~0ull},
            {OperandOp::cmp, 64, 4, OperandField::all, ~0ull},
            {OperandOp::sqrt, 1, 5, OperandField::all, 0xFFFFFFFFull},
            {OperandOp::sqrt, 17, 6, OperandField::all, 0xFFFFFFFFull},
            {OperandOp::sqrt, 32, 7, OperandField::all, 0xFFFFFFFFull},
            {OperandOp::mul, 36, ~0ull, OperandField::all, ~0ull},
            // The fraction bits alone: bits 0-22 of each operand.
            {OperandOp::mul, 28, 8, OperandField::mantissa, 0x007FFFFF007FFFFFull},
            {OperandOp::cmp, 46, 9, OperandField::mantissa, 0x007FFFFF007FFFFFull},
            {OperandOp::sqrt, 23, 10, OperandField::mantissa, 0x007FFFFFull},
        };
    for (const auto& [op, bits, seed, field, operandBits] : cases) {
        const OperandPattern pattern = derivePattern(seed, bits, op, field);
        SCOPED_TRACE(testing::Message()
                     << Native::faults::operandOpName(op) << ", " << bits << " bits, seed " << seed
                     << ", field " << static_cast<int>(field));
        EXPECT_EQ(Native::faults::operandBits(op, field), operandBits);
        // The count is exact, so a position drawn twice must not leave the mask a bit short.
        EXPECT_EQ(std::popcount(pattern.mask), bits);
        EXPECT_EQ(pattern.mask & ~operandBits, 0u);
        // A value bit outside the mask would also spoil the next test, which reads a nonzero value
        // as its single masked bit being 1.
        EXPECT_EQ(pattern.value & ~pattern.mask, 0u);
        EXPECT_GE(pattern.flipBit, 0);
        EXPECT_LT(pattern.flipBit, 32);
        // The same arguments must give the same pattern again, so a seed is enough to repeat a
        // fault.
        const OperandPattern again = derivePattern(seed, bits, op, field);
        EXPECT_EQ(again.mask, pattern.mask);
        EXPECT_EQ(again.value, pattern.value);
        EXPECT_EQ(again.flipBit, pattern.flipBit);
    }
}

// Over many seeds a one-bit pattern lands on every operand bit, with either value, and the
// flipped bit on every bit of the result: no position is left out of the model.
TEST(OperandFault, SeedsReachEveryOperandBitAndEveryResultBit) {
    using Native::faults::OperandField;
    for (const OperandField field : {OperandField::all, OperandField::mantissa}) {
        for (const OperandOp op : {OperandOp::mul, OperandOp::sqrt}) {
            const std::int32_t width = Native::faults::operandWidth(op, field);
            std::set<std::pair<int, bool>> positions;
            std::set<int> flips;
            // The seeds are fixed, so the outcome does not vary between runs. The largest case has
            // 64 x 2 = 128 pairs of position and value, about 31 seeds for each if they spread
            // evenly.
            for (std::uint64_t seed = 0; seed < 4000; ++seed) {
                const OperandPattern pattern = derivePattern(seed, 1, op, field);
                EXPECT_EQ(pattern.mask & ~Native::faults::operandBits(op, field), 0u);
                // With one bit in the mask, the count of trailing zeros is that bit's position.
                positions.insert({std::countr_zero(pattern.mask), pattern.value != 0});
                flips.insert(pattern.flipBit);
            }
            // Each position must turn up with value 0 and with value 1: the fractions of mul give
            // 46 x 2 = 92 pairs.
            EXPECT_EQ(positions.size(), static_cast<std::size_t>(2 * width))
                << Native::faults::operandOpName(op) << ", field " << static_cast<int>(field);
            EXPECT_EQ(flips.size(), 32u);
        }
    }
    EXPECT_EQ(Native::faults::operandWidth(OperandOp::mul, OperandField::mantissa), 46);
    EXPECT_EQ(Native::faults::operandWidth(OperandOp::sqrt, OperandField::mantissa), 23);
    // Distinct seeds give distinct patterns of many bits.
    std::set<std::pair<std::uint64_t, std::uint64_t>> patterns;
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        const OperandPattern pattern = derivePattern(seed, 24, OperandOp::mul);
        patterns.insert({pattern.mask, pattern.value});
    }
    EXPECT_EQ(patterns.size(), 100u);
}

TEST(OperandFault, OperandsMatchWhereEveryBitOfThePatternHasItsValue) {
    struct Case {
        OperandPattern pattern;
        std::uint32_t first, second;
        bool matched;
    };
    // A pattern is written as mask, value, flipped bit. A value bit of 0 is a demand too: mask 1
    // with value 0 takes 0x00000002, whose lowest bit is clear, and ignores the second operand
    // entirely. With the full mask, 0x3F800001 in place of 0x3F800000 is enough to miss.
    const std::vector<Case> cases = {
        {{0, 0, 0}, 0x3F800000u, 0xC0000000u, true},  // no bits: every operation
        {{1, 1, 0}, 0x00000001u, 0u, true},
        {{1, 1, 0}, 0x00000002u, 0u, false},
        {{1, 0, 0}, 0x00000002u, 0xFFFFFFFFu, true},
        // Bit 32 is the second operand's lowest.
        {{1ull << 32, 1ull << 32, 0}, 0u, 1u, true},
        {{1ull << 32, 1ull << 32, 0}, 1u, 0u, false},
        // The sign of the first and the top exponent bit of the second.
        {{0x4000000080000000ull, 0x4000000080000000ull, 0}, 0x80000000u, 0x40000000u, true},
        {{0x4000000080000000ull, 0x4000000080000000ull, 0}, 0x80000000u, 0x3F800000u, false},
        {{~0ull, 0x3F8000003F800000ull, 0}, 0x3F800000u, 0x3F800000u, true},
        {{~0ull, 0x3F8000003F800000ull, 0}, 0x3F800001u, 0x3F800000u, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches(c.pattern, c.first, c.second), c.matched)
            << std::hex << "mask " << c.pattern.mask << " value " << c.pattern.value
            << ", operands " << c.first << ' ' << c.second;
    }
}

// A derived pattern matches the operands that carry its values, and no longer matches once
// any one of its bits differs, while bits outside it change nothing.
TEST(OperandFault, ADerivedPatternMatchesItsOwnValuesAndNotOneBitOff) {
    // The 33 bits for cmp are more than one operand holds, so that pattern must reach into both.
    for (const auto& [op, bits, seed] : std::vector<std::tuple<OperandOp, int, std::uint64_t>>{
             {OperandOp::mul, 5, 11}, {OperandOp::cmp, 33, 12}, {OperandOp::sqrt, 9, 13}}) {
        const OperandPattern pattern = derivePattern(seed, bits, op);
        // The pattern's bits take its values and the others an arbitrary mix of ones and zeros. In
        // the lowest byte, mask 0x0F and value 0x03 would give 0x03 | 0xA0 = 0xA3. For sqrt the
        // upper half stays zero.
        const std::uint64_t base =
            pattern.value | (~pattern.mask & 0x5A5A5A5AA5A5A5A5ull &
                             (op == OperandOp::sqrt ? 0xFFFFFFFFull : ~0ull));
        const auto matchWord = [&](std::uint64_t word) {
            return matches(pattern, static_cast<std::uint32_t>(word),
                           static_cast<std::uint32_t>(word >> 32));
        };
        EXPECT_TRUE(matchWord(base));
        // All 64 bits are tried for sqrt as well: its mask has none in the upper half, so flipping
        // the unused second operand must leave the match as it is.
        for (int bit = 0; bit < 64; ++bit) {
            const std::uint64_t one = 1ull << bit;
            EXPECT_EQ(matchWord(base ^ one), (pattern.mask & one) == 0) << "bit " << bit;
        }
    }
}

}  // namespace
