#pragma once

// Operand-pattern faults of the test variant of the library (never in the product): on one
// worker, a float operation of one kind (a multiply, an add or subtract, a square root, a
// compare) whose operands match a k-bit pattern returns a result with one bit flipped, or for
// a compare the opposite answer. A model of a core that computes wrongly for some operand
// values only. Chosen by the environment, read once:
//   QUARN_TEST_OPERAND_FAULT_WORKER=N  the worker slot that computes wrongly (unset: no fault)
//   QUARN_TEST_OPERAND_FAULT_OP=OP     mul, add (add and subtract), sqrt or cmp (default mul)
//   QUARN_TEST_OPERAND_FAULT_BITS=k    bits of the pattern, 0 (every operation) to the width of
//                                      the field below (default 0)
//   QUARN_TEST_OPERAND_FAULT_SEED=S    the pattern's seed, a 64-bit number (default 0)
//   QUARN_TEST_OPERAND_FAULT_FIELD=F   where the pattern's bits lie: all (any bit of the
//                                      operands, the default) or mantissa (the 23 fraction bits
//                                      of each operand: a fault that depends on the values'
//                                      digits, not on their signs and magnitudes, which the
//                                      scene's geometry fixes)
// The batch kernels of the vector forms check it (tests/faults/operand_fault_lanes.h); the
// worker loop arms it on its own thread (driver/worker.cpp, QUARN_FAULT_INJECTION).

#include <cstdint>
#include <optional>
#include <string_view>

namespace Native::faults {

enum class OperandOp : std::int32_t { none = -1, mul, add, sqrt, cmp };

// mul, add, sqrt or cmp; nothing for any other name.
std::optional<OperandOp> operandOpNamed(std::string_view name);
const char* operandOpName(OperandOp op);

// The operands' bits as one 64-bit word: the first operand in bits 0-31, the second in bits
// 32-63 (a square root has one operand: bits 0-31). An operation matches when its word has
// `value` at every bit of `mask`. flipBit (0-31) is the bit of the result that is flipped.
struct OperandPattern {
    std::uint64_t mask;
    std::uint64_t value;
    std::int32_t flipBit;
};

// Which of the operands' bits a pattern may take.
enum class OperandField : std::int32_t { all, mantissa };

// all or mantissa; nothing for any other name.
std::optional<OperandField> operandFieldNamed(std::string_view name);

// The operand bits (as in OperandPattern's word) a pattern of that kind and field may take.
std::uint64_t operandBits(OperandOp op, OperandField field = OperandField::all);
// How many they are: 64 for a two-operand operation, 32 for a square root, and 46 or 23 of
// them in the mantissas.
std::int32_t operandWidth(OperandOp op, OperandField field = OperandField::all);

// The pattern of `bits` distinct bit positions among operandBits(op, field) (bits is at most
// operandWidth(op, field)), their values and the flipped bit, all drawn from the seed; the
// same seed always gives the same pattern.
OperandPattern derivePattern(std::uint64_t seed, std::int32_t bits, OperandOp op,
                             OperandField field = OperandField::all);

inline bool matches(const OperandPattern& pattern, std::uint32_t first, std::uint32_t second) {
    const std::uint64_t word = (std::uint64_t{second} << 32) | first;
    return (word & pattern.mask) == pattern.value;
}

// What the kernels read on each operation: op is none except on the fault worker's thread
// while it renders. Initial-exec, so that the check is one load (the variant of the library
// is linked by the programs that use it, never opened later).
struct ArmedFault {
    OperandOp op = OperandOp::none;
    std::uint32_t firstMask = 0, firstValue = 0, secondMask = 0, secondValue = 0;
    OperandPattern pattern{};
    bool reported = false;  // the run's first match has been reported
};
extern thread_local constinit ArmedFault armedFault [[gnu::tls_model("initial-exec")]];

// The worker loop's hooks: a worker of this slot starts a run (arms the fault on the calling
// thread when the slot is the fault worker's); it starts rendering from this row; it is done.
void enterWorker(std::int32_t threadIndex);
void enterRow(std::int32_t row);
void leaveWorker();

// A kernel found the run's first match: says so in one line on standard error.
void reportFault(std::uint32_t first, std::uint32_t second);

}  // namespace Native::faults
