/*
 * Turns the environment's settings into one operand pattern and hands it to the thread that should
 * compute wrongly. The first enterWorker call in the process parses and checks the settings; a bad
 * one ends the process there. Each call then writes the calling thread's armedFault, which the
 * lane operations read, and leaveWorker resets it. On a run's first match those operations call
 * reportFault, which takes the slot and row from thread-local values that enterWorker and enterRow
 * left on the same thread.
 */
#include "tests/faults/operand_fault.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Native::faults {

thread_local constinit ArmedFault armedFault [[gnu::tls_model("initial-exec")]];

namespace {

constexpr std::array<std::pair<std::string_view, OperandOp>, 4> kOps = {{
    {"mul", OperandOp::mul},
    {"add", OperandOp::add},
    {"sqrt", OperandOp::sqrt},
    {"cmp", OperandOp::cmp},
}};

// Advances the caller's state, so the order of the draws is part of what a seed means: adding or
// moving one changes the pattern that an existing seed gives.
std::uint64_t splitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A variable of this file's is wrong: the variant of the library is a test tool, so it says
// which and ends the process rather than run without the fault asked for.
[[noreturn]] void refuse(const char* name, const char* text, const char* expected) {
    std::fprintf(stderr, "test fault: %s=%s: expected %s\n", name, text, expected);
    std::_Exit(2);
}

// The fallback goes through the same checks as a set value, so an empty fallback would be refused,
// not read as zero.
std::uint64_t numberFrom(const char* name, const char* fallback, std::uint64_t most) {
    const char* text = std::getenv(name);
    if (text == nullptr) text = fallback;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // strtoull itself skips leading spaces and accepts a sign, turning -1 into a huge value, so
    // the first character must be a digit. Overflow shows only in errno, which is why it is
    // cleared before the call.
    if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || value > most)
        refuse(name, text, most == UINT64_MAX ? "a number" : "a number in range");
    return value;
}

struct Config {
    std::int32_t worker = -1;
    ArmedFault fault;
};

Config readConfig() {
    Config config;
    const char* worker = std::getenv("QUARN_TEST_OPERAND_FAULT_WORKER");
    if (worker == nullptr) return config;
    // The variable is known to be set here, so the empty fallback is not used.
    config.worker =
        static_cast<std::int32_t>(numberFrom("QUARN_TEST_OPERAND_FAULT_WORKER", "", 4095));
    const char* opText = std::getenv("QUARN_TEST_OPERAND_FAULT_OP");
    const std::optional<OperandOp> op = operandOpNamed(opText == nullptr ? "mul" : opText);
    if (!op) refuse("QUARN_TEST_OPERAND_FAULT_OP", opText, "mul, add, sqrt or cmp");
    const char* fieldText = std::getenv("QUARN_TEST_OPERAND_FAULT_FIELD");
    const std::optional<OperandField> field =
        operandFieldNamed(fieldText == nullptr ? "all" : fieldText);
    if (!field) refuse("QUARN_TEST_OPERAND_FAULT_FIELD", fieldText, "all or mantissa");
    // The limit depends on the operation and field, so both are settled first: a square root on
    // the mantissa allows at most 23 bits, a multiply on all bits 64.
    const auto bits = static_cast<std::int32_t>(
        numberFrom("QUARN_TEST_OPERAND_FAULT_BITS", "0",
                   static_cast<std::uint64_t>(operandWidth(*op, *field))));
    const std::uint64_t seed = numberFrom("QUARN_TEST_OPERAND_FAULT_SEED", "0", UINT64_MAX);
    const OperandPattern pattern = derivePattern(seed, bits, *op, *field);
    // The halves of mask and value are split per operand for the vector test. For a square root
    // the second halves are zero, so that part of the test holds for any operand.
    config.fault = {*op,
                    static_cast<std::uint32_t>(pattern.mask),
                    static_cast<std::uint32_t>(pattern.value),
                    static_cast<std::uint32_t>(pattern.mask >> 32),
                    static_cast<std::uint32_t>(pattern.value >> 32),
                    pattern};
    return config;
}

const Config& config() {
    // A function-local static is initialised once even when several workers arrive together; later
    // callers get the same settings.
    static const Config read = readConfig();
    return read;
}

thread_local std::int32_t workerSlot = -1;
thread_local std::int32_t currentRow = -1;

}  // namespace

std::optional<OperandOp> operandOpNamed(std::string_view name) {
    for (const auto& [text, op] : kOps) {
        if (text == name) return op;
    }
    return std::nullopt;
}

const char* operandOpName(OperandOp op) {
    for (const auto& [text, value] : kOps) {
        // Returning data() as a C string relies on the table's names being views of whole string
        // literals, which end in a null.
        if (value == op) return text.data();
    }
    return "none";
}

std::optional<OperandField> operandFieldNamed(std::string_view name) {
    if (name == "all") return OperandField::all;
    if (name == "mantissa") return OperandField::mantissa;
    return std::nullopt;
}

std::uint64_t operandBits(OperandOp op, OperandField field) {
    const std::uint64_t perOperand =
        field == OperandField::mantissa ? 0x007FFFFFull : 0xFFFFFFFFull;
    // For a two-operand mantissa pattern this gives 0x007FFFFF007FFFFF, 46 bits.
    return op == OperandOp::sqrt ? perOperand : perOperand | (perOperand << 32);
}

std::int32_t operandWidth(OperandOp op, OperandField field) {
    return std::popcount(operandBits(op, field));
}

OperandPattern derivePattern(std::uint64_t seed, std::int32_t bits, OperandOp op,
                             OperandField field) {
    std::uint64_t state = seed;
    // The first `bits` entries of a shuffle of the bit positions the field has.
    std::array<std::int32_t, 64> positions{};
    std::int32_t width = 0;
    const std::uint64_t allowed = operandBits(op, field);
    for (std::int32_t bit = 0; bit < 64; ++bit) {
        if ((allowed >> bit) & 1u) positions[static_cast<std::size_t>(width++)] = bit;
    }
    std::uint64_t mask = 0;
    // Each step picks from the positions not yet taken, i to width - 1, and swaps the pick into
    // place i, so no position repeats and the mask gets exactly `bits` bits. Stopping at width
    // also keeps the modulus above zero.
    for (std::int32_t i = 0; i < bits && i < width; ++i) {
        const auto pick =
            i + static_cast<std::int32_t>(splitMix(state) % static_cast<std::uint64_t>(width - i));
        std::swap(positions[static_cast<std::size_t>(i)],
                  positions[static_cast<std::size_t>(pick)]);
        mask |= std::uint64_t{1} << positions[static_cast<std::size_t>(i)];
    }
    // A value bit outside the mask could never equal the masked word, so the pattern would match
    // nothing. With 0 bits both are zero and every operation matches.
    const std::uint64_t value = splitMix(state) & mask;
    const auto flipBit = static_cast<std::int32_t>(splitMix(state) % 32u);
    return {mask, value, flipBit};
}

void enterWorker(std::int32_t threadIndex) {
    workerSlot = threadIndex;
    const Config& read = config();
    // Assigning the whole struct also clears `reported`, so each run on the fault worker reports
    // its own first match.
    armedFault = read.worker == threadIndex ? read.fault : ArmedFault{};
}

void enterRow(std::int32_t row) { currentRow = row; }

void leaveWorker() { armedFault = ArmedFault{}; }

void reportFault(std::uint32_t first, std::uint32_t second) {
    ArmedFault& fault = armedFault;
    // Callers test this flag before calling, so setting it keeps later matches in the run silent.
    fault.reported = true;
    // The kernels match a whole vector at once; the pattern's own test must agree.
    if (!matches(fault.pattern, first, second)) {
        std::fprintf(stderr, "test fault: operands 0x%08x and 0x%08x do not match the pattern\n",
                     first, second);
        std::_Exit(2);
    }
    char effect[48];
    if (fault.op == OperandOp::cmp) {
        std::snprintf(effect, sizeof effect, "gave the opposite answer");
    } else {
        std::snprintf(effect, sizeof effect, "flipped bit %d of its result",
                      static_cast<int>(fault.pattern.flipBit));
    }
    std::fprintf(stderr,
                 "test fault: %s of 0x%08x and 0x%08x on worker %d in row %d matched the %d-bit "
                 "pattern; %s\n",
                 operandOpName(fault.op), first, second, static_cast<int>(workerSlot),
                 static_cast<int>(currentRow), __builtin_popcountll(fault.pattern.mask), effect);
}

}  // namespace Native::faults
