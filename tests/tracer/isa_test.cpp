#include "tracer/isa.h"

#include <gtest/gtest.h>

#include <string>

namespace Native {
namespace {

TEST(Isa, NamesRoundTripAndOnlyExactNamesParse) {
    for (const Isa isa : kEveryIsa) {
        Isa parsed = Isa::scalar;
        ASSERT_TRUE(parseIsa(isaName(isa), parsed)) << isaName(isa);
        EXPECT_EQ(parsed, isa);
    }
    for (const char* name : {"", "AVX2", "avx", "sse2 ", "avx512f", "avx-512"}) {
        Isa parsed = Isa::avx2;
        EXPECT_FALSE(parseIsa(name, parsed)) << '"' << name << '"';
        EXPECT_EQ(parsed, Isa::avx2) << "a failed parse changed its output";
    }
}

TEST(Isa, TheBaselineRunsEverywhereAndTheBestIsSupported) {
    EXPECT_TRUE(isaSupported(Isa::scalar));
    EXPECT_TRUE(isaSupported(Isa::sse2));
    EXPECT_TRUE(isaSupported(bestIsa()));
    EXPECT_EQ(bestIsa(), isaSupported(Isa::avx512) ? Isa::avx512
                         : isaSupported(Isa::avx2) ? Isa::avx2
                                                   : Isa::sse2);
    // The wider form needs everything the narrower one does.
    if (isaSupported(Isa::avx512)) {
        EXPECT_TRUE(isaSupported(Isa::avx2));
    }
    EXPECT_TRUE(isaSupported(activeIsa()));
}

TEST(Isa, RequestsFallBackToTheBestWhenUnnamedOrUnsupported) {
    EXPECT_EQ(isaForRequest(nullptr), bestIsa());
    EXPECT_EQ(isaForRequest(""), bestIsa());
    EXPECT_EQ(isaForRequest("fastest"), bestIsa());
    EXPECT_EQ(isaForRequest("scalar"), Isa::scalar);
    EXPECT_EQ(isaForRequest("sse2"), Isa::sse2);
    EXPECT_EQ(isaForRequest("avx2"), isaSupported(Isa::avx2) ? Isa::avx2 : bestIsa());
    EXPECT_EQ(isaForRequest("avx512"), isaSupported(Isa::avx512) ? Isa::avx512 : bestIsa());
}

TEST(Isa, ForcingAFormTakesEffectOnlyWhenSupported) {
    const Isa before = activeIsa();
    ASSERT_TRUE(setActiveIsa(Isa::scalar));
    EXPECT_EQ(activeIsa(), Isa::scalar);
    for (const Isa isa : kEveryIsa) {
        if (!isaSupported(isa)) {
            EXPECT_FALSE(setActiveIsa(isa)) << isaName(isa);
            EXPECT_EQ(activeIsa(), Isa::scalar);
        }
    }
    EXPECT_FALSE(setActiveIsa(static_cast<Isa>(7)));
    EXPECT_EQ(activeIsa(), Isa::scalar);
    ASSERT_TRUE(setActiveIsa(before));
}

}  // namespace
}  // namespace Native
