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

template <typename To, typename From>
To as(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

struct F32x8 { float v[8]; };
struct F32x16 { float v[16]; };
struct F64x8 { double v[8]; };
struct I32x8 { std::int32_t v[8]; };
struct U32x16 { std::uint32_t v[16]; };
struct I32x16 { std::int32_t v[16]; };
struct I64x8 { std::int64_t v[8]; };

// Each conversion rounds to nearest, as the instructions do under the default rounding mode.
inline simde__m512d cvtps_pd(simde__m256 a) {
    const auto in = as<F32x8>(a);
    F64x8 out;
    for (int i = 0; i < 8; ++i) out.v[i] = static_cast<double>(in.v[i]);
    return as<simde__m512d>(out);
}
inline simde__m256 cvtpd_ps(simde__m512d a) {
    const auto in = as<F64x8>(a);
    F32x8 out;
    for (int i = 0; i < 8; ++i) out.v[i] = static_cast<float>(in.v[i]);
    return as<simde__m256>(out);
}
inline simde__m512d cvtepi32_pd(simde__m256i a) {
    const auto in = as<I32x8>(a);
    F64x8 out;
    for (int i = 0; i < 8; ++i) out.v[i] = static_cast<double>(in.v[i]);
    return as<simde__m512d>(out);
}
// Shift counts above 31 fill with the sign bit.
inline simde__m512i sra_epi32(simde__m512i a, simde__m128i count) {
    const auto in = as<I32x16>(a);
    std::uint64_t n;
    std::memcpy(&n, &count, sizeof n);
    const int shift = n > 31 ? 31 : static_cast<int>(n);
    I32x16 out;
    for (int i = 0; i < 16; ++i) out.v[i] = in.v[i] >> shift;
    return as<simde__m512i>(out);
}
inline simde__mmask16 cmplt_epu32_mask(simde__m512i a, simde__m512i b) {
    const auto x = as<U32x16>(a);
    const auto y = as<U32x16>(b);
    unsigned mask = 0;
    for (int i = 0; i < 16; ++i) mask |= (x.v[i] < y.v[i] ? 1u : 0u) << i;
    return static_cast<simde__mmask16>(mask);
}
// Element i is the double at base + index[i] * scale bytes.
inline simde__m512d i32gather_pd(simde__m256i index, const void* base, int scale) {
    const auto in = as<I32x8>(index);
    F64x8 out;
    for (int i = 0; i < 8; ++i) {
        std::memcpy(&out.v[i], static_cast<const char*>(base) + static_cast<std::int64_t>(in.v[i]) * scale,
                    sizeof(double));
    }
    return as<simde__m512d>(out);
}
inline simde__m512i i64gather_epi64(simde__m512i index, const void* base, int scale) {
    const auto in = as<I64x8>(index);
    I64x8 out;
    for (int i = 0; i < 8; ++i) {
        std::memcpy(&out.v[i], static_cast<const char*>(base) + in.v[i] * scale, sizeof(std::int64_t));
    }
    return as<simde__m512i>(out);
}

}  // namespace quarn::avx512_portable

#define _mm512_cvtps_pd quarn::avx512_portable::cvtps_pd
#define _mm512_cvtpd_ps quarn::avx512_portable::cvtpd_ps
#define _mm512_cvtepi32_pd quarn::avx512_portable::cvtepi32_pd
#define _mm512_sra_epi32 quarn::avx512_portable::sra_epi32
#define _mm512_cmplt_epu32_mask quarn::avx512_portable::cmplt_epu32_mask
#define _mm512_i32gather_pd quarn::avx512_portable::i32gather_pd
#define _mm512_i64gather_epi64 quarn::avx512_portable::i64gather_epi64
