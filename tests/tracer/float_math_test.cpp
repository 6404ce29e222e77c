#include "tracer/float_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/testkit/float_bits.h"
#include "tools/float_math_reference.h"
#include "tracer/float_math_kernels.h"

namespace Native::fmath {
namespace {

using quarn::tools::correctCbrt;
using quarn::tools::correctPow;
using quarn::tools::correctTan;
using quarn::tools::mpfrCbrt;
using quarn::tools::mpfrPow;
using quarn::tools::mpfrTan;
using quarn::tools::ulpSteps;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }
float fromBits(std::uint32_t b) { return std::bit_cast<float>(b); }

std::string hex(float v) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
    return text;
}

using testkit::same;

// Raw 32-bit draws of a fixed-seed MT19937 (whose output the standard fixes; its
// distributions are not fixed across libraries, so none is used).
struct Draws {
    std::mt19937 gen{20240607u};
    std::uint32_t bits() { return static_cast<std::uint32_t>(gen()); }
    double unit() { return static_cast<double>(bits()) * 0x1p-32; }  // [0, 1)
};

// Counts the inputs of one kind whose result misses the correctly rounded one by 1 ulp and
// by more, keeping the first few for the failure message.
struct Misses {
    int oneUlp = 0;
    int worse = 0;
    std::string examples;
    // describe() names the input; it is called only for a miss.
    template <typename Describe>
    void check(float got, float want, Describe describe) {
        const std::int64_t steps = ulpSteps(got, want);
        if (steps == 0) return;
        (steps == 1 ? oneUlp : worse) += 1;
        if (oneUlp + worse <= 5)
            examples +=
                "  " + describe() + ": got " + hex(got) + ", correctly rounded " + hex(want) + "\n";
    }
};

TEST(FloatMath, SceneInputsGiveTheCorrectlyRoundedBits) {
    // Half the camera's vertical field of view: one ulp more moves the image plane.
    EXPECT_EQ(bitsOf(tan(0.62831855f)), 0x3F39FEB1u);
    // The light grid's cube root of its density.
    EXPECT_EQ(bitsOf(cbrt(500.0f)), 0x40FDFBF2u);
    EXPECT_EQ(bitsOf(cbrt(500.0f)), bitsOf(mpfrCbrt(500.0f)));
}

TEST(FloatMath, PowIsCorrectlyRoundedOnTheSceneDomain) {
    // Every 1021st float from +0 to 1 and every one of the last 65536 below 1, where the
    // powers with large exponents change fastest.
    std::vector<float> bases;
    for (std::uint32_t b = 0; b <= 0x3F800000u; b += 1021) bases.push_back(fromBits(b));
    for (std::uint32_t b = 0x3F800000u - 65536; b <= 0x3F800000u; ++b) bases.push_back(fromBits(b));
    for (const float y : {0.0f, 10.0f, 50.0f, 1000.0f}) {
        Misses misses;
        for (const float x : bases)
            misses.check(pow(x, y), correctPow(x, y),
                         [&] { return "pow(" + hex(x) + ", " + hex(y) + ")"; });
        EXPECT_EQ(misses.oneUlp + misses.worse, 0) << "exponent " << y << "\n" << misses.examples;
    }
    EXPECT_EQ(bitsOf(pow(0.0f, 0.0f)), bitsOf(1.0f));
    EXPECT_EQ(bitsOf(pow(0.0f, 10.0f)), bitsOf(0.0f));
}

// The integer-exponent kernel of the vector forms: its domain, and its error against x^n
// formed in long double (64 significant bits, so accurate to well below 2^-50) for every n it
// covers, with bases that keep x^n in double's normal range.
TEST(FloatMath, IntegerPowerKernelStaysWithinItsBound) {
    namespace k = kernels;
    struct DomainCase {
        float x, y;
        bool in;
    };
    const DomainCase domain[] = {
        {0.5f, 1.0f, true},         {0.5f, 1023.0f, true},    {1.0f, 1000.0f, true},
        {0.0f, 10.0f, true},        {0x1p-149f, 50.0f, true}, {0.5f, 1024.0f, false},
        {0.5f, 0.0f, false},        {0.5f, 10.5f, false},     {0.5f, 0.99999994f, false},
        {0.5f, -2.0f, false},       {0.5f, kNaN, false},      {0.5f, kInf, false},
        {1.0000001f, 10.0f, false}, {-0.0f, 10.0f, false},    {-0.5f, 2.0f, false},
        {kNaN, 2.0f, false},
    };
    for (const auto& c : domain)
        EXPECT_EQ(k::powIntegerDomain(c.x, c.y), c.in)
            << "pow(" << hex(c.x) << ", " << hex(c.y) << ")";

    Draws draws;
    double worst = 0.0;
    for (int n = 1; n <= 1023; ++n) {
        // x^n >= 2^-1000 for x >= 2^(-1000 / n).
        const double lowest = std::exp2(-1000.0 / n);
        for (int i = 0; i < 64; ++i) {
            const auto x =
                static_cast<float>(i == 0 ? 1.0 : lowest + (1.0 - lowest) * draws.unit());
            const auto y = static_cast<float>(n);
            long double exact = 1.0L;
            for (int j = 0; j < n; ++j) exact *= x;
            const double r = k::powInteger(x, y);
            const double e =
                static_cast<double>(std::fabs((static_cast<long double>(r) - exact) / exact));
            worst = std::max(worst, e);
            ASSERT_LT(e, 0x1p-43) << "pow(" << hex(x) << ", " << n << ")";
        }
    }
    EXPECT_GT(worst, 0.0);  // the check saw rounding errors at all
}

TEST(FloatMath, HardCasesAreCorrectlyRounded) {
    // Inputs whose double approximation lies too close to a rounding boundary (the careful
    // paths decide them), arguments closest to multiples of pi/2, and powers exactly halfway
    // between two floats, which must round to even.
    struct PowCase {
        float x, y;
    };
    const PowCase powCases[] = {
        {0x1.9620fap-13f, 10.0f},  {0x1.41a18cp-13f, 10.0f}, {0x1.805c62p-12f, 10.0f},
        {0x1.eb99bap-1f, 50.0f},   {0x1.fecabep-1f, 50.0f},  {0x1.b2b13ap-1f, 50.0f},
        {0x1.fe217ep-1f, 1000.0f}, {0x1.ffc45p-1f, 1000.0f}, {0x1.dd05aap-1f, 1000.0f},
        {4097.0f, 2.0f},           {103041.0f, 1.5f},        {0x1.8p-74f, 2.0f},
        {0x1.4p-13f, 10.0f},       {0.125f, 50.0f},
    };
    for (const auto& c : powCases)
        EXPECT_EQ(hex(pow(c.x, c.y)), hex(mpfrPow(c.x, c.y)))
            << "pow(" << hex(c.x) << ", " << hex(c.y) << ")";
    EXPECT_EQ(pow(4097.0f, 2.0f), 16785408.0f);
    EXPECT_EQ(pow(103041.0f, 1.5f), 33076160.0f);
    EXPECT_EQ(pow(0x1.8p-74f, 2.0f), 0x1p-147f);
    // Ties in the scene's own domain: 1.25^10 2^-130 = 9765625 2^-150, and 2^-150.
    EXPECT_EQ(pow(0x1.4p-13f, 10.0f), 4882812 * 0x1p-149f);
    EXPECT_EQ(bitsOf(pow(0.125f, 50.0f)), 0u);

    const float tanCases[] = {
        0x1.95f316p-4f,  0x1.cd7676p-1f,   0x1.02e9bap+2f, 0x1.567f1ap+7f,
        0x1.f37c8ap+95f, 0x1.f37c8ap+96f,  0x1.2d97c8p+2f, 0x1.2d97c8p+3f,
        0x1.47d0fep+34f, 0x1.7f4134p+102f, 0x1.921fb6p+0f, 0x1.fffffep+127f,
    };
    for (const float x : tanCases) {
        EXPECT_EQ(hex(tan(x)), hex(mpfrTan(x))) << "tan(" << hex(x) << ")";
        EXPECT_EQ(hex(tan(-x)), hex(mpfrTan(-x))) << "tan(" << hex(-x) << ")";
    }
}

TEST(FloatMath, RandomInputsAreWithinOneUlp) {
    Draws draws;
    Misses tanMisses, cbrtMisses, powMisses;
    for (int n = 0; n < 200000; ++n) {
        const float x = fromBits(draws.bits());  // every kind of float, NaNs included
        tanMisses.check(tan(x), correctTan(x), [&] { return "tan(" + hex(x) + ")"; });
        cbrtMisses.check(cbrt(x), correctCbrt(x), [&] { return "cbrt(" + hex(x) + ")"; });
    }
    for (int n = 0; n < 200000; ++n) {
        float x, y;
        switch (n % 4) {
            case 0:  // any positive finite base, an exponent that puts 2^t in [2^-170, 2^140]
            case 1: {
                x = fromBits(1 + draws.bits() % 0x7F7FFFFFu);
                const double t = -170.0 + 310.0 * draws.unit();
                y = static_cast<float>(t / std::log2(static_cast<double>(x)));
                break;
            }
            case 2:  // negative bases with integer exponents
                x = -fromBits(0x3E000000u + draws.bits() % 0x02000000u);  // |x| in [1/8, 16)
                y = static_cast<float>(static_cast<int>(draws.bits() % 81) - 40);
                break;
            default:  // anything at all
                x = fromBits(draws.bits());
                y = fromBits(draws.bits());
                break;
        }
        powMisses.check(pow(x, y), correctPow(x, y),
                        [&] { return "pow(" + hex(x) + ", " + hex(y) + ")"; });
    }
    EXPECT_EQ(tanMisses.worse, 0) << tanMisses.examples;
    EXPECT_EQ(cbrtMisses.worse, 0) << cbrtMisses.examples;
    EXPECT_EQ(powMisses.worse, 0) << powMisses.examples;
    // Within one ulp is the promise; being off by one at all would be news worth seeing.
    if (tanMisses.oneUlp + cbrtMisses.oneUlp + powMisses.oneUlp > 0)
        std::printf("one ulp off:\n%s%s%s", tanMisses.examples.c_str(), cbrtMisses.examples.c_str(),
                    powMisses.examples.c_str());
}

TEST(FloatMath, PowSpecialCasesFollowC) {
    struct Case {
        float x, y, want;
    };
    const float tiny = 0x1p-149f;
    const Case cases[] = {
        {kNaN, 0.0f, 1.0f},
        {kNaN, -0.0f, 1.0f},
        {-kInf, 0.0f, 1.0f},
        {1.0f, kNaN, 1.0f},
        {1.0f, -kInf, 1.0f},
        {kNaN, 2.0f, kNaN},
        {2.0f, kNaN, kNaN},
        {-1.0f, kInf, 1.0f},
        {-1.0f, -kInf, 1.0f},
        {0.5f, kInf, 0.0f},
        {0.5f, -kInf, kInf},
        {-2.0f, kInf, kInf},
        {-2.0f, -kInf, 0.0f},
        {0.0f, -kInf, kInf},
        {-0.0f, kInf, 0.0f},
        {0.0f, -3.0f, kInf},
        {-0.0f, -3.0f, -kInf},
        {-0.0f, -2.0f, kInf},
        {-0.0f, -0.5f, kInf},
        {0.0f, 3.0f, 0.0f},
        {-0.0f, 3.0f, -0.0f},
        {-0.0f, 2.0f, 0.0f},
        {-0.0f, 0.5f, 0.0f},
        {0.0f, tiny, 0.0f},
        {0.0f, -tiny, kInf},
        {kInf, -2.0f, 0.0f},
        {kInf, 0.5f, kInf},
        {-kInf, -3.0f, -0.0f},
        {-kInf, -2.0f, 0.0f},
        {-kInf, 3.0f, -kInf},
        {-kInf, 2.5f, kInf},
        {-2.0f, 0.5f, kNaN},
        {-8.0f, 3.0f, -512.0f},
        {-2.0f, -2.0f, 0.25f},
        {-1.0f, 0x1p30f, 1.0f},
        {-2.0f, 1e30f, kInf},
        {2.0f, 128.0f, kInf},
        {2.0f, -150.0f, 0.0f},
        {2.0f, -149.0f, tiny},
        {0.5f, 1.0f, 0.5f},
        {tiny, 0.5f, 0x1.6a09e6p-75f},
        {3.0f, 1e-45f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same(pow(c.x, c.y), c.want))
            << "pow(" << hex(c.x) << ", " << hex(c.y) << ") = " << hex(pow(c.x, c.y))
            << ", expected " << hex(c.want);
}

TEST(FloatMath, TanAndCbrtSpecialCasesFollowC) {
    struct Case {
        float x, tanWant, cbrtWant;
    };
    const float tiny = 0x1p-149f;
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {-0.0f, -0.0f, -0.0f},
        {kInf, kNaN, kInf},
        {-kInf, kNaN, -kInf},
        {kNaN, kNaN, kNaN},
        {tiny, tiny, mpfrCbrt(tiny)},
        {-tiny, -tiny, -mpfrCbrt(tiny)},
        {-8.0f, mpfrTan(-8.0f), -2.0f},
        {27.0f, mpfrTan(27.0f), 3.0f},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same(tan(c.x), c.tanWant)) << "tan(" << hex(c.x) << ") = " << hex(tan(c.x));
        EXPECT_TRUE(same(cbrt(c.x), c.cbrtWant)) << "cbrt(" << hex(c.x) << ") = " << hex(cbrt(c.x));
    }
}

}  // namespace
}  // namespace Native::fmath
