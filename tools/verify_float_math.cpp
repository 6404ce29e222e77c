// Checks fmath's tan and cbrt on every float and its pow on every base in [0, 1] for the
// exponents the scene uses (0, 10, 50, 1000), against correctly rounded results (the double C
// library function where it settles the rounding beyond doubt, MPFR otherwise); and, for pow,
// that the light loop's underflow cut (powZeroBelow) separates exactly the bases whose power
// is +0 from the others, and that the integer-exponent kernel stays within its error bound and
// gives the correctly rounded power wherever it calls its rounding safe.
//
//   verify_float_math [threads] [tan] [cbrt] [pow]
//
// With no function named it checks all three; threads defaults to min(8, processors).
// Prints, per function, how many inputs were checked, how many came out correctly rounded, one
// ulp off and worse, and the largest error in ulps of the exact value.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/float_math_reference.h"
#include "tracer/float_math.h"
#include "tracer/float_math_kernels.h"
#include "tracer/shade_batch.h"

namespace {

using quarn::tools::ulpError;
using quarn::tools::ulpSteps;

struct Tally {
    std::uint64_t checked = 0;
    std::uint64_t exact = 0;  // correctly rounded
    std::uint64_t oneUlp = 0;
    std::uint64_t worse = 0;
    std::uint64_t careful = 0;  // pow only: inputs the fast path hands to the careful path
    double worstUlps = 0.0;
    std::uint32_t worstInput = 0;

    void merge(const Tally& o) {
        checked += o.checked;
        exact += o.exact;
        oneUlp += o.oneUlp;
        worse += o.worse;
        careful += o.careful;
        if (o.worstUlps > worstUlps) {
            worstUlps = o.worstUlps;
            worstInput = o.worstInput;
        }
    }
};

std::mutex printLock;

// x^n for an integer exponent n, by squaring and multiplying in long double (64 significant
// bits): by the argument of the kernel's comment its relative error is below
// 1022 * 2^-64 < 2^-54, which measures errors near 2^-43 to about one part in 2000.
long double integerPowerReference(float x, float y) {
    auto n = static_cast<std::uint32_t>(y);
    long double power = x;
    long double result = 1.0L;
    while (n != 0) {
        if ((n & 1u) != 0) result *= power;
        n >>= 1;
        if (n != 0) power *= power;
    }
    return result;
}

// One input: got is fmath's result, want the correctly rounded one, exact the double value
// of the function (for the size of the error).
void record(Tally& t, std::uint32_t input, float got, float want, double exact, const char* what,
            float y) {
    ++t.checked;
    const std::int64_t steps = ulpSteps(got, want);
    if (steps == 0)
        ++t.exact;
    else if (steps == 1)
        ++t.oneUlp;
    else
        ++t.worse;
    const double err = steps == 0 ? ulpError(got, exact) : std::max(ulpError(got, exact), 0.5);
    if (err > t.worstUlps) {
        t.worstUlps = err;
        t.worstInput = input;
    }
    if (steps != 0 && t.oneUlp + t.worse <= 3) {
        std::lock_guard<std::mutex> lock(printLock);
        std::printf("  %s(%a%s%s): got %a, correctly rounded %a\n", what,
                    static_cast<double>(std::bit_cast<float>(input)), y == y ? ", " : "",
                    y == y ? std::to_string(y).c_str() : "", static_cast<double>(got),
                    static_cast<double>(want));
    }
}

// Runs body(first, last, tally) over [0, count) in chunks on the given threads.
Tally parallel(std::uint64_t count, unsigned threads,
               const std::function<void(std::uint64_t, std::uint64_t, Tally&)>& body) {
    constexpr std::uint64_t chunk = 1u << 20;
    std::atomic<std::uint64_t> next{0};
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            for (;;) {
                const std::uint64_t first = next.fetch_add(chunk);
                if (first >= count) break;
                body(first, std::min(count, first + chunk), tallies[i]);
            }
        });
    }
    for (auto& t : pool) t.join();
    Tally total;
    for (const auto& t : tallies) total.merge(t);
    return total;
}

void report(const char* name, const Tally& t, double seconds) {
    std::printf(
        "%-10s checked %llu  correctly rounded %llu  one ulp off %llu  worse %llu  "
        "worst error %.8f ulp (input %a)  [%.0f s]\n",
        name, static_cast<unsigned long long>(t.checked), static_cast<unsigned long long>(t.exact),
        static_cast<unsigned long long>(t.oneUlp), static_cast<unsigned long long>(t.worse),
        t.worstUlps, static_cast<double>(std::bit_cast<float>(t.worstInput)), seconds);
    if (t.careful != 0)
        std::printf("%-10s careful path taken for %llu inputs\n", "",
                    static_cast<unsigned long long>(t.careful));
    std::fflush(stdout);
}

template <typename Run>
void timed(const char* name, Run run) {
    const auto start = std::chrono::steady_clock::now();
    const Tally t = run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    report(name, t, took.count());
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    bool doTan = false, doCbrt = false, doPow = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "tan") == 0)
            doTan = true;
        else if (std::strcmp(argv[i], "cbrt") == 0)
            doCbrt = true;
        else if (std::strcmp(argv[i], "pow") == 0)
            doPow = true;
        else if (std::atoi(argv[i]) > 0)
            threads = static_cast<unsigned>(std::atoi(argv[i]));
        else {
            std::fprintf(stderr, "usage: %s [threads] [tan] [cbrt] [pow]\n", argv[0]);
            return 2;
        }
    }
    if (!doTan && !doCbrt && !doPow) doTan = doCbrt = doPow = true;
    std::printf("verify_float_math: %u threads\n", threads);
    const float noY = NAN;

    if (doTan) {
        timed("tan", [&] {
            return parallel(1ull << 32, threads, [&](std::uint64_t a, std::uint64_t b, Tally& t) {
                for (std::uint64_t i = a; i < b; ++i) {
                    const auto bits = static_cast<std::uint32_t>(i);
                    const float x = std::bit_cast<float>(bits);
                    record(t, bits, Native::fmath::tan(x), quarn::tools::correctTan(x),
                           std::tan(static_cast<double>(x)), "tan", noY);
                }
            });
        });
    }
    if (doCbrt) {
        timed("cbrt", [&] {
            return parallel(1ull << 32, threads, [&](std::uint64_t a, std::uint64_t b, Tally& t) {
                for (std::uint64_t i = a; i < b; ++i) {
                    const auto bits = static_cast<std::uint32_t>(i);
                    const float x = std::bit_cast<float>(bits);
                    record(t, bits, Native::fmath::cbrt(x), quarn::tools::correctCbrt(x),
                           std::cbrt(static_cast<double>(x)), "cbrt", noY);
                }
            });
        });
    }
    if (doPow) {
        // Every float from +0 to 1.0 inclusive.
        const std::uint64_t bases = 0x3F800000ull + 1;
        for (const float y : {0.0f, 10.0f, 50.0f, 1000.0f}) {
            const std::string name = "pow y=" + std::to_string(static_cast<int>(y));
            // The light loop's cut: every base below it must give +0, every other base not.
            const float cut = Native::powZeroBelow(y);
            std::atomic<std::uint64_t> cutWrong{0};
            // The integer-exponent kernel: its results whose rounding it calls safe must be
            // the correctly rounded powers, and its relative error must stay within the bound
            // its comment derives (2^-43).
            std::atomic<std::uint64_t> integerWrong{0};
            std::atomic<std::uint64_t> integerCareful{0};
            std::atomic<std::uint64_t> integerChecked{0};
            std::mutex worstLock;
            double integerWorst = 0.0;
            float integerWorstBase = 0.0f;
            timed(name.c_str(), [&] {
                return parallel(bases, threads, [&](std::uint64_t a, std::uint64_t b, Tally& t) {
                    std::uint64_t wrong = 0;
                    std::uint64_t checkedInteger = 0;
                    std::uint64_t carefulInteger = 0;
                    std::uint64_t wrongInteger = 0;
                    double worstInteger = 0.0;
                    float worstIntegerBase = 0.0f;
                    for (std::uint64_t i = a; i < b; ++i) {
                        const auto bits = static_cast<std::uint32_t>(i);
                        const float x = std::bit_cast<float>(bits);
                        namespace k = Native::fmath::kernels;
                        if (k::powFastDomain(x, y) && !k::powRoundsSafely(k::powApprox(x, y)))
                            ++t.careful;
                        const float got = Native::fmath::pow(x, y);
                        const bool zero = std::bit_cast<std::uint32_t>(got) == 0;
                        if ((bits < std::bit_cast<std::uint32_t>(cut)) != zero) ++wrong;
                        const float want = quarn::tools::correctPow(x, y);
                        record(t, bits, got, want,
                               std::pow(static_cast<double>(x), static_cast<double>(y)), "pow", y);
                        if (k::powIntegerDomain(x, y)) {
                            ++checkedInteger;
                            const double r = k::powInteger(x, y);
                            if (!k::powRoundsSafely(r))
                                ++carefulInteger;
                            else if (std::bit_cast<std::uint32_t>(static_cast<float>(r)) !=
                                     std::bit_cast<std::uint32_t>(want))
                                ++wrongInteger;
                            const long double exact = integerPowerReference(x, y);
                            // Inside double's normal range; below it the result rounds to +0
                            // either way, which the check above covers.
                            if (exact >= 0x1p-1022L) {
                                const double e = static_cast<double>(
                                    std::fabs((static_cast<long double>(r) - exact) / exact));
                                worstInteger = std::max(worstInteger, e);
                                if (e == worstInteger) worstIntegerBase = x;
                            }
                        }
                    }
                    cutWrong += wrong;
                    integerChecked += checkedInteger;
                    integerCareful += carefulInteger;
                    integerWrong += wrongInteger;
                    std::lock_guard<std::mutex> lock(worstLock);
                    if (worstInteger > integerWorst) {
                        integerWorst = worstInteger;
                        integerWorstBase = worstIntegerBase;
                    }
                });
            });
            std::printf("%-10s underflow cut %a: %llu bases on the wrong side of it\n", "",
                        static_cast<double>(cut), static_cast<unsigned long long>(cutWrong.load()));
            if (integerChecked != 0)
                std::printf(
                    "%-10s integer kernel: %llu bases, %llu careful, %llu wrong; worst relative "
                    "error %.4g x 2^-43 (base %a)\n",
                    "", static_cast<unsigned long long>(integerChecked.load()),
                    static_cast<unsigned long long>(integerCareful.load()),
                    static_cast<unsigned long long>(integerWrong.load()), integerWorst * 0x1p43,
                    static_cast<double>(integerWorstBase));
            std::fflush(stdout);
        }
    }
    return 0;
}
