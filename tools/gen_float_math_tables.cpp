// Writes tracer/float_math_tables.h: every constant the float math functions use, computed
// with MPFR at 256 bits and printed as exact hexadecimal literals.
//
//   build/release/tools/gen_float_math_tables > tracer/float_math_tables.h
//
// Polynomials are interpolated at Chebyshev nodes (close to the best uniform approximation)
// and their coefficients rounded to double; the error of the rounded polynomial is measured
// here and printed into the header.
#include <mpfr.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr mpfr_prec_t kPrec = 256;

struct Big {
    mpfr_t v;
    Big() { mpfr_init2(v, kPrec); }
    explicit Big(double d) : Big() { mpfr_set_d(v, d, MPFR_RNDN); }
    Big(const Big& o) : Big() { mpfr_set(v, o.v, MPFR_RNDN); }
    Big& operator=(const Big& o) {
        mpfr_set(v, o.v, MPFR_RNDN);
        return *this;
    }
    ~Big() { mpfr_clear(v); }
    double d() const { return mpfr_get_d(v, MPFR_RNDN); }
};

// hi = value rounded to double, lo = the rest rounded to double.
void splitDD(const Big& x, double& hi, double& lo) {
    hi = x.d();
    Big rest;
    mpfr_sub_d(rest.v, x.v, hi, MPFR_RNDN);
    lo = rest.d();
}

// Coefficients c[0..n-1] of the polynomial through (xs[i], ys[i]), by Gaussian elimination.
std::vector<Big> interpolate(const std::vector<Big>& xs, const std::vector<Big>& ys) {
    const size_t n = xs.size();
    std::vector<std::vector<Big>> a(n, std::vector<Big>(n + 1));
    for (size_t i = 0; i < n; ++i) {
        mpfr_set_ui(a[i][0].v, 1, MPFR_RNDN);
        for (size_t j = 1; j < n; ++j) mpfr_mul(a[i][j].v, a[i][j - 1].v, xs[i].v, MPFR_RNDN);
        a[i][n] = ys[i];
    }
    for (size_t c = 0; c < n; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < n; ++r)
            if (mpfr_cmpabs(a[r][c].v, a[pivot][c].v) > 0) pivot = r;
        std::swap(a[c], a[pivot]);
        for (size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            Big f;
            mpfr_div(f.v, a[r][c].v, a[c][c].v, MPFR_RNDN);
            for (size_t j = c; j <= n; ++j) {
                Big t;
                mpfr_mul(t.v, f.v, a[c][j].v, MPFR_RNDN);
                mpfr_sub(a[r][j].v, a[r][j].v, t.v, MPFR_RNDN);
            }
        }
    }
    std::vector<Big> coef(n);
    for (size_t i = 0; i < n; ++i) mpfr_div(coef[i].v, a[i][n].v, a[i][i].v, MPFR_RNDN);
    return coef;
}

// g(r) = f(r) / r where f(r) is log2(1 + r) (which = 0) or 2^r - 1 (which = 1), with its limit at
// 0.
void ratio(int which, const Big& r, Big& out) {
    if (mpfr_zero_p(r.v)) {
        Big l2;
        mpfr_const_log2(l2.v, MPFR_RNDN);
        if (which == 0)
            mpfr_ui_div(out.v, 1, l2.v, MPFR_RNDN);
        else
            out = l2;
        return;
    }
    Big f;
    if (which == 0) {
        mpfr_log1p(f.v, r.v, MPFR_RNDN);
        Big l2;
        mpfr_const_log2(l2.v, MPFR_RNDN);
        mpfr_div(f.v, f.v, l2.v, MPFR_RNDN);
    } else {
        Big t;
        mpfr_const_log2(t.v, MPFR_RNDN);
        mpfr_mul(t.v, t.v, r.v, MPFR_RNDN);
        mpfr_expm1(f.v, t.v, MPFR_RNDN);
    }
    mpfr_div(out.v, f.v, r.v, MPFR_RNDN);
}

// Fits f(r) ~ r * P(r), P of degree `degree`, on [-bound, bound]; returns the double
// coefficients of P and the measured worst relative error of r * P(r) (exact evaluation).
std::vector<double> fit(int which, double bound, int degree, double& worst) {
    const int n = degree + 1;
    std::vector<Big> xs(n), ys(n);
    Big pi;
    mpfr_const_pi(pi.v, MPFR_RNDN);
    for (int i = 0; i < n; ++i) {
        Big angle;
        mpfr_mul_ui(angle.v, pi.v, 2 * i + 1, MPFR_RNDN);
        mpfr_div_ui(angle.v, angle.v, 2 * n, MPFR_RNDN);
        mpfr_cos(xs[i].v, angle.v, MPFR_RNDN);
        mpfr_mul_d(xs[i].v, xs[i].v, bound, MPFR_RNDN);
        if (mpfr_cmpabs_ui(xs[i].v, 0) == 0 || (2 * i + 1 == n)) mpfr_set_zero(xs[i].v, 1);
        ratio(which, xs[i], ys[i]);
    }
    std::vector<Big> c = interpolate(xs, ys);
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i) out[i] = c[i].d();
    worst = 0;
    const int steps = 20000;
    for (int s = -steps; s <= steps; ++s) {
        if (s == 0) continue;
        Big r(bound * s / steps), p(out[n - 1]), g, err;
        for (int i = n - 2; i >= 0; --i) {
            mpfr_mul(p.v, p.v, r.v, MPFR_RNDN);
            mpfr_add_d(p.v, p.v, out[i], MPFR_RNDN);
        }
        ratio(which, r, g);
        mpfr_sub(err.v, p.v, g.v, MPFR_RNDN);
        mpfr_div(err.v, err.v, g.v, MPFR_RNDN);
        // Relative error of log2(1 + r) = r g(r) is that of g; for 2^r = 1 + r g(r) it
        // shrinks by r g / 2^r.
        if (which == 1) {
            Big scale, two;
            mpfr_mul(scale.v, r.v, g.v, MPFR_RNDN);
            mpfr_add_ui(two.v, scale.v, 1, MPFR_RNDN);
            mpfr_div(scale.v, scale.v, two.v, MPFR_RNDN);
            mpfr_mul(err.v, err.v, scale.v, MPFR_RNDN);
        }
        double e = std::abs(err.d());
        if (e > worst) worst = e;
    }
    return out;
}

void printDoubles(const char* comment, const char* name, const std::vector<double>& v) {
    std::printf("\n// %s\ninline constexpr double %s[%zu] = {\n", comment, name, v.size());
    for (size_t i = 0; i < v.size(); ++i)
        std::printf("%s%a,%s", i % 3 == 0 ? "    " : " ", v[i],
                    (i % 3 == 2 || i + 1 == v.size()) ? "\n" : "");
    std::printf("};\n");
}

float asFloat(uint32_t b) { return std::bit_cast<float>(b); }

}  // namespace

int main() {
    std::printf(
        "// Generated by tools/gen_float_math_tables.cpp with MPFR (256-bit working precision):\n"
        "//   build/release/tools/gen_float_math_tables > tracer/float_math_tables.h\n"
        "// Do not edit by hand. Double pairs (Hi, Lo) hold a value to about 106 bits.\n"
        "#pragma once\n\n#include <cstdint>\n\nnamespace Native::fmath::tables {\n");

    Big pi, l2, x;
    mpfr_const_pi(pi.v, MPFR_RNDN);
    mpfr_const_log2(l2.v, MPFR_RNDN);
    double hi, lo;

    // --- scalar constants -------------------------------------------------------------
    mpfr_div_ui(x.v, pi.v, 2, MPFR_RNDN);
    splitDD(x, hi, lo);
    std::printf(
        "\ninline constexpr double piOver2Hi = %a;\ninline constexpr double piOver2Lo = %a;\n", hi,
        lo);
    splitDD(l2, hi, lo);
    std::printf("inline constexpr double ln2Hi = %a;\ninline constexpr double ln2Lo = %a;\n", hi,
                lo);
    mpfr_ui_div(x.v, 1, l2.v, MPFR_RNDN);
    splitDD(x, hi, lo);
    std::printf("inline constexpr double invLn2Hi = %a;\ninline constexpr double invLn2Lo = %a;\n",
                hi, lo);

    // --- bits of 2/pi ------------------------------------------------------------------
    // Word 0 is zero padding (bit weights 2^31 .. 2^0), word w >= 1 holds the bits of weights
    // 2^(-32(w-1)-1) .. 2^(-32w), most significant first.
    {
        mpfr_t t;
        mpfr_init2(t, 1024);
        mpfr_const_pi(t, MPFR_RNDN);
        mpfr_ui_div(t, 2, t, MPFR_RNDN);
        std::printf(
            "\n// 2/pi in 32-bit words: word 0 is zero (the integer part), then 320 fraction "
            "bits.\n");
        std::printf("inline constexpr std::uint32_t twoOverPiBits[11] = {\n    0x00000000u,");
        for (int w = 1; w <= 10; ++w) {
            mpfr_mul_2ui(t, t, 32, MPFR_RNDN);
            mpfr_t ip;
            mpfr_init2(ip, 1024);
            mpfr_trunc(ip, t);
            uint32_t word = static_cast<uint32_t>(mpfr_get_ui(ip, MPFR_RNDZ));
            mpfr_sub(t, t, ip, MPFR_RNDN);
            mpfr_clear(ip);
            std::printf(" 0x%08" PRIX32 "u,%s", word, (w % 5 == 4) ? "\n   " : "");
        }
        std::printf("\n};\n");
        mpfr_clear(t);
    }

    // --- factorials and integers for the series of the careful paths --------------------
    {
        std::vector<double> fh, fl, ih, il;
        Big f(1.0);
        for (int n = 0; n <= 28; ++n) {
            if (n > 0) mpfr_mul_ui(f.v, f.v, n, MPFR_RNDN);
            Big inv;
            mpfr_ui_div(inv.v, 1, f.v, MPFR_RNDN);
            splitDD(inv, hi, lo);
            fh.push_back(hi);
            fl.push_back(lo);
        }
        for (int n = 0; n <= 16; ++n) {
            if (n == 0) {
                ih.push_back(0);
                il.push_back(0);
                continue;
            }
            Big inv;
            mpfr_set_ui(inv.v, 1, MPFR_RNDN);
            mpfr_div_ui(inv.v, inv.v, n, MPFR_RNDN);
            splitDD(inv, hi, lo);
            ih.push_back(hi);
            il.push_back(lo);
        }
        printDoubles("1/n! for n = 0..28, high parts", "invFactorialHi", fh);
        printDoubles("1/n! for n = 0..28, low parts", "invFactorialLo", fl);
        printDoubles("1/n for n = 0..16 (entry 0 unused), high parts", "invIntegerHi", ih);
        printDoubles("1/n for n = 0..16 (entry 0 unused), low parts", "invIntegerLo", il);
    }

    // --- log2 table ----------------------------------------------------------------------
    // x = 2^k z with z in [asFloat(logOffset), 2 asFloat(logOffset)); the 2^23 float bit
    // patterns of that range are cut into 128 runs of 2^16. The run holding 1.0 is placed so
    // that 1.0 sits where |z - 1| is balanced on both sides, and gets invC = 1 exactly, so
    // log2 x keeps full relative accuracy next to x = 1.
    const uint32_t one = 0x3F800000u;
    const uint32_t below = 43691;  // about 2^17 / 3: equal reach in value on both sides of 1.0
    const int oneIndex = 74;
    const uint32_t offset = one - below - oneIndex * 65536u;
    std::vector<double> invC(128), logCHi(128), logCLo(128);
    double reach = 0;
    for (int i = 0; i < 128; ++i) {
        const uint32_t first = offset + i * 65536u, last = first + 65535u;
        Big zlo(asFloat(first)), zhi(asFloat(last)), c, inv;
        if (i == oneIndex) {
            mpfr_set_ui(inv.v, 1, MPFR_RNDN);
        } else {
            mpfr_add(c.v, zlo.v, zhi.v, MPFR_RNDN);
            mpfr_div_2ui(c.v, c.v, 1, MPFR_RNDN);
            mpfr_t r29;
            mpfr_init2(r29, 29);
            mpfr_ui_div(r29, 1, c.v, MPFR_RNDN);
            mpfr_set(inv.v, r29, MPFR_RNDN);
            mpfr_clear(r29);
        }
        invC[i] = inv.d();
        for (const Big* z : {&zlo, &zhi}) {
            Big r;
            mpfr_mul(r.v, z->v, inv.v, MPFR_RNDN);
            mpfr_sub_ui(r.v, r.v, 1, MPFR_RNDN);
            if (std::abs(r.d()) > reach) reach = std::abs(r.d());
        }
        Big lc;
        mpfr_log2(lc.v, inv.v, MPFR_RNDN);
        if (!mpfr_zero_p(lc.v)) mpfr_neg(lc.v, lc.v, MPFR_RNDN);
        splitDD(lc, logCHi[i], logCLo[i]);
    }
    std::printf(
        "\n// log2 reduction: x = 2^k z, z in [%a, %a), cut by float bits into 128 runs;\n"
        "// r = z invC - 1 is exact (invC has 29 significant bits) and |r| <= %a.\n",
        static_cast<double>(asFloat(offset)), 2.0 * asFloat(offset), reach);
    std::printf("inline constexpr std::uint32_t logOffset = 0x%08" PRIX32 "u;\n", offset);
    printDoubles("invC: about 1/c for the centre c of each run, 29 significant bits", "logInvC",
                 invC);
    printDoubles("log2(c) = -log2(invC), high parts", "logCHi", logCHi);
    printDoubles("log2(c), low parts (careful path only)", "logCLo", logCLo);

    double worst;
    std::vector<double> lp = fit(0, reach * 1.0001, 5, worst);
    char note[200];
    std::snprintf(note, sizeof note,
                  "log2(1 + r) ~ r (P[0] + r P[1] + ... + r^5 P[5]) for |r| <= %a;\n"
                  "// relative error of the rounded coefficients %.3g (2^%.1f)",
                  reach, worst, std::log2(worst));
    printDoubles(note, "log2Poly", lp);

    // --- exp2 table -------------------------------------------------------------------------
    std::vector<double> eLo(32);
    std::printf(
        "\n// exp2: 2^(j/32) as double bits minus j << 47, so that adding n << 47 for\n"
        "// n = 32 m + j gives the bits of 2^(n/32) directly.\n");
    std::printf("inline constexpr std::uint64_t exp2Bits[32] = {\n");
    for (int j = 0; j < 32; ++j) {
        Big v, e;
        mpfr_set_si(e.v, j, MPFR_RNDN);
        mpfr_div_ui(e.v, e.v, 32, MPFR_RNDN);
        mpfr_ui_pow(v.v, 2, e.v, MPFR_RNDN);
        splitDD(v, hi, eLo[j]);
        uint64_t bits = std::bit_cast<uint64_t>(hi) - (static_cast<uint64_t>(j) << 47);
        std::printf("%s0x%016" PRIX64 "u,%s", j % 3 == 0 ? "    " : " ", bits,
                    (j % 3 == 2 || j == 31) ? "\n" : "");
    }
    std::printf("};\n");
    printDoubles("2^(j/32), low parts (careful path only)", "exp2Lo", eLo);

    std::vector<double> ep = fit(1, 1.0 / 64 * 1.0001, 4, worst);
    std::snprintf(note, sizeof note,
                  "2^r ~ 1 + r (P[0] + r P[1] + ... + r^4 P[4]) for |r| <= 1/64;\n"
                  "// relative error of the rounded coefficients %.3g (2^%.1f)",
                  worst, std::log2(worst));
    printDoubles(note, "exp2Poly", ep);

    std::printf("\n}  // namespace Native::fmath::tables\n");
    return 0;
}
