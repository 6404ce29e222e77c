#pragma once

// The 512-bit operations the AVX-512 kernels use, written portably, so that the tests can run
// that file's lane logic on processors without AVX-512. Most come from SIMDe (Debian's
// libsimde-dev) under their usual names; the few it lacks are written out below lane by lane,
// as the instruction set defines them. Only the tests include this.

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

// The mask types, which SIMDe names only with its own prefix.
using __mmask8 = simde__mmask8;
using __mmask16 = simde__mmask16;

#define QUARN_AVX512_PORTABLE
#define QUARN_AVX512_TABLE kAvx512PortableShadeKernels

namespace quarn::avx512_portable {

// Values move between the vector types and plain arrays through SIMDe's own loads and stores.
template <int N, typename T>
struct Lanes {
    T v[N];
};
using F32x8 = Lanes<8, float>;
using F64x8 = Lanes<8, double>;
using I32x8 = Lanes<8, std::int32_t>;
using U32x16 = Lanes<16, std::uint32_t>;
using I32x16 = Lanes<16, std::int32_t>;
using I64x8 = Lanes<8, std::int64_t>;
using U64x8 = Lanes<8, std::uint64_t>;

template <typename T>
T lanesOf(simde__m512i a) {
    T out;
    simde_mm512_storeu_si512(out.v, a);
    return out;
}
template <typename T>
simde__m512i fromLanes(const T& in) {
    return simde_mm512_loadu_si512(in.v);
}

// Each conversion rounds to nearest, as the instructions do under the default rounding mode.
inline simde__m512d cvtps_pd(simde__m256 a) {
    F32x8 in;
    simde_mm256_storeu_ps(in.v, a);
    F64x8 out;
    for (int i = 0; i < 8; ++i) out.v[i] = static_cast<double>(in.v[i]);
    return simde_mm512_loadu_pd(out.v);
}
inline simde__m256 cvtpd_ps(simde__m512d a) {
    F64x8 in;
    simde_mm512_storeu_pd(in.v, a);
    F32x8 out;
    for (int i = 0; i < 8; ++i) out.v[i] = static_cast<float>(in.v[i]);
    return simde_mm256_loadu_ps(out.v);
}
inline simde__m512d cvtepi32_pd(simde__m256i a) {
    I32x8 in;
    simde_mm256_storeu_si256(reinterpret_cast<simde__m256i*>(in.v), a);
    F64x8 out;
    for (int i = 0; i < 8; ++i) out.v[i] = static_cast<double>(in.v[i]);
    return simde_mm512_loadu_pd(out.v);
}
// Shift counts above 31 fill with the sign bit.
inline simde__m512i sra_epi32(simde__m512i a, simde__m128i count) {
    const auto in = lanesOf<I32x16>(a);
    std::uint64_t n[2];
    simde_mm_storeu_si128(reinterpret_cast<simde__m128i*>(n), count);
    const int shift = n[0] > 31 ? 31 : static_cast<int>(n[0]);
    I32x16 out;
    for (int i = 0; i < 16; ++i) out.v[i] = in.v[i] >> shift;
    return fromLanes(out);
}
// The mask is built bit by bit without a variable shift: GCC 12 with the undefined-behaviour
// sanitizer miscompiled the form "mask |= (x < y) << i" in this unrolled loop.
inline simde__mmask16 cmplt_epu32_mask(simde__m512i a, simde__m512i b) {
    const auto x = lanesOf<U32x16>(a);
    const auto y = lanesOf<U32x16>(b);
    unsigned mask = 0;
    unsigned bit = 1;
    for (int i = 0; i < 16; ++i, bit += bit) {
        if (x.v[i] < y.v[i]) mask |= bit;
    }
    return static_cast<simde__mmask16>(mask);
}
// Element i is the double at base + index[i] * scale bytes.
inline simde__m512d i32gather_pd(simde__m256i index, const void* base, int scale) {
    I32x8 in;
    simde_mm256_storeu_si256(reinterpret_cast<simde__m256i*>(in.v), index);
    F64x8 out;
    for (int i = 0; i < 8; ++i) {
        std::memcpy(&out.v[i],
                    static_cast<const char*>(base) + static_cast<std::int64_t>(in.v[i]) * scale,
                    sizeof(double));
    }
    return simde_mm512_loadu_pd(out.v);
}
inline simde__m512i i64gather_epi64(simde__m512i index, const void* base, int scale) {
    const auto in = lanesOf<I64x8>(index);
    I64x8 out;
    for (int i = 0; i < 8; ++i) {
        std::memcpy(&out.v[i], static_cast<const char*>(base) + in.v[i] * scale,
                    sizeof(std::int64_t));
    }
    return fromLanes(out);
}
// Truncation toward zero; a NaN or a value outside the int32 range gives the instruction's
// 0x80000000.
inline simde__m512i cvttps_epi32(simde__m512 a) {
    Lanes<16, float> in;
    simde_mm512_storeu_ps(in.v, a);
    I32x16 out;
    for (int i = 0; i < 16; ++i) {
        const float x = in.v[i];
        out.v[i] =
            x >= -2147483648.0f && x < 2147483648.0f ? static_cast<std::int32_t>(x) : INT32_MIN;
    }
    return fromLanes(out);
}
// Wrapping integer arithmetic, as the instructions do (SIMDe's portable forms compute these
// in signed types, whose overflow is undefined).
inline simde__m512i sub_epi32(simde__m512i a, simde__m512i b) {
    const auto x = lanesOf<U32x16>(a);
    const auto y = lanesOf<U32x16>(b);
    U32x16 out;
    for (int i = 0; i < 16; ++i) out.v[i] = x.v[i] - y.v[i];
    return fromLanes(out);
}
inline simde__m512i add_epi64(simde__m512i a, simde__m512i b) {
    const auto x = lanesOf<U64x8>(a);
    const auto y = lanesOf<U64x8>(b);
    U64x8 out;
    for (int i = 0; i < 8; ++i) out.v[i] = x.v[i] + y.v[i];
    return fromLanes(out);
}

}  // namespace quarn::avx512_portable

#define _mm512_cvtps_pd quarn::avx512_portable::cvtps_pd
#define _mm512_cvtpd_ps quarn::avx512_portable::cvtpd_ps
#define _mm512_cvtepi32_pd quarn::avx512_portable::cvtepi32_pd
#define _mm512_cvttps_epi32 quarn::avx512_portable::cvttps_epi32
#define _mm512_sra_epi32 quarn::avx512_portable::sra_epi32
#define _mm512_cmplt_epu32_mask quarn::avx512_portable::cmplt_epu32_mask
#define _mm512_i32gather_pd quarn::avx512_portable::i32gather_pd
#define _mm512_i64gather_epi64 quarn::avx512_portable::i64gather_epi64
#undef _mm512_sub_epi32
#define _mm512_sub_epi32 quarn::avx512_portable::sub_epi32
#undef _mm512_add_epi64
#define _mm512_add_epi64 quarn::avx512_portable::add_epi64
