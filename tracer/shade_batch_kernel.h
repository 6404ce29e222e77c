#pragma once

// The light loop and the shadow query for L::lanes shaded hits at once, and the scene query
// and the mirror and refraction rays of the ray trees, written once for every instruction
// set. Each lane is one hit (or one ray) and runs the operations of shadeLights,
// Scene::intersect, reflectedRay and refractedRay in their order, with selects for their
// branches, so its results are the scalar bits. Two
// steps are written differently (dot's leading 0 + and the specular term's negations); the
// comments there show why neither can change a result. What a hit's light loop would compute
// again for every light (the vectors from its two possible shadow-ray origins to the sphere
// centres, their squared lengths, the floor's numerator) is computed once per hit, by the
// same operations, so it has the same bits.
//
// Included only by the per-instruction-set files. Those are compiled with their own
// instruction-set flags, so this header must not make them emit any function that other
// files could share: it holds templates over the file's own lane type and constants only,
// and calls nothing but fmath::pow and planShadows (compiled elsewhere).
//
// The lane type L supplies, besides what PowKernel needs: lanes; Float from a float
// (broadcast); + - * / on Float; < <= > == on Float giving a Mask; & | on Mask; andNot(a, b) =
// (not a) and b; any, all, none and bitmask (lane i in bit i) of a Mask; select(m, a, b) (a
// where m); sqrt; max(a, b) = a > b ? a : b lane by lane; abs; load and store of lanes
// floats; truncate (toward zero) from Float to Int, and & and == on Int.

#include <algorithm>
#include <cstdint>

#include "scene/floor.h"
#include "tracer/float_math.h"
#include "tracer/float_math_kernels.h"
#include "tracer/shade_batch.h"
#include "tracer/surface.h"

namespace Native::shading {

template <typename L, std::int32_t kSpheres = 0>
struct BatchKernel {
    using Float = typename L::Float;
    using Mask = typename L::Mask;
    using Int = typename L::Int;
    static constexpr int kLanes = L::lanes;
    static_assert(kShadeBatch % kLanes == 0);
    // Lights whose directions the light loop computes ahead of their shadow tests.
    static constexpr std::int32_t kLightRun = 32;
    static_assert(kLightRun % kLightGroup == 0);
    // Whether each light's shadow query is issued before the previous light's branch on its
    // result, so that the branch's input is ready when it is reached and a mispredicted
    // branch costs little more than the refill. It keeps one more light's values live: a
    // gain with sixteen 512-bit lanes, a loss (spills) with eight 256-bit ones; lane types
    // that want it say queryAhead = true.
    static constexpr bool kQueryAhead = requires { requires L::queryAhead; };

    struct V3 {
        Float x, y, z;
    };

    static V3 load(const float* x, const float* y, const float* z, std::int32_t i) {
        return {L::load(x + i), L::load(y + i), L::load(z + i)};
    }
    static V3 broadcast(float x, float y, float z) { return {Float(x), Float(y), Float(z)}; }
    static V3 minus(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    static V3 times(const V3& a, Float s) { return {a.x * s, a.y * s, a.z * s}; }
    static V3 select(Mask m, const V3& a, const V3& b) {
        return {L::select(m, a.x, b.x), L::select(m, a.y, b.y), L::select(m, a.z, b.z)};
    }
    // As dot, but without its first step 0 + (z term): z term, then y, then x. Adding +0
    // returns a number unchanged except that -0 becomes +0, so this differs from dot at most
    // in the sign of a zero result. No use below can tell: each result is compared, squared,
    // passed through positivePart, or added to or multiplied into values that end up in
    // one of those.
    static Float dot(const V3& a, const V3& b) {
        Float sum = a.z * b.z;
        sum = sum + a.y * b.y;
        return sum + a.x * b.x;
    }
    // As length: x*x + y*y + z*z in that order.
    static Float length(const V3& a) { return L::sqrt((a.x * a.x + a.y * a.y) + a.z * a.z); }
    // As maxOf(0, t): t when t > 0, else +0 (so a NaN gives 0).
    static Float positivePart(Float t) { return L::max(t, Float(0.0f)); }

    // A shadow ray's origin o with what the query computes from o alone: for each sphere
    // centre c, c - o and its dot with itself; the floor's numerator kFloorY - o.y, and its
    // side.
    struct Origin {
        V3 o;
        V3 toCenter[ShadeSceneStorage::kMaxSpheres];
        Float centerDistance2[ShadeSceneStorage::kMaxSpheres];
        Float floorNumerator;
        Float floorSide;  // 1 where the numerator is above 0, -1 where below, else 0
    };

    // The scene's sphere count: kSpheres when the kernel is made for one count, so that its
    // loops over the spheres unroll and their values can stay in registers.
    static std::int32_t spheresOf(const ShadeScene& scene) {
        return kSpheres != 0 ? kSpheres : scene.sphereCount;
    }

    static void prepare(const ShadeScene& scene, const V3& o, Origin& out) {
        out.o = o;
        for (std::int32_t s = 0; s < spheresOf(scene); ++s) {
            const ShadeSphere& sphere = scene.spheres[s];
            out.toCenter[s] = minus(broadcast(sphere.x, sphere.y, sphere.z), o);
            out.centerDistance2[s] = dot(out.toCenter[s], out.toCenter[s]);
        }
        out.floorNumerator = Float(kFloorY) - o.y;
        out.floorSide =
            L::select(out.floorNumerator > Float(0.0f), Float(1.0f),
                      L::select(out.floorNumerator < Float(0.0f), Float(-1.0f), Float(0.0f)));
    }

    // The rest of intersectSphere past its miss test (d2 > r2): its distance t, the near one
    // or the far one when the near lies behind, and the lanes where that beats `nearest`. A
    // distance behind the origin too is a miss, and the strict comparison keeps the earlier
    // of two equal distances and rejects a NaN one. The lanes that pass are those where
    // d2 <= r2, 0 <= t and t < nearest: for a NaN d2 or t, which the miss test and the test
    // behind the origin let through, t < nearest fails (nearest is never NaN), and written
    // so the three comparisons narrow one mask in turn.
    [[gnu::always_inline]] static Mask sphereCloser(Float tca, Float d2, Float r2, Float nearest,
                                                    Float& t) {
        const Float thc = L::sqrt(r2 - d2);
        const Float front = tca - thc;
        t = L::select(front < Float(0.0f), tca + thc, front);
        return (d2 <= r2) & (Float(0.0f) <= t) & (t < nearest);
    }

    // The spheres' squared radii in every lane, kept in memory for the shadow test: its
    // comparisons then read them directly instead of each spreading a radius again.
    struct Radii {
        Float squared[ShadeSceneStorage::kMaxSpheres];
    };
    static void spread(const ShadeScene& scene, Radii& out) {
        for (std::int32_t s = 0; s < spheresOf(scene); ++s) {
            out.squared[s] = Float(scene.spheres[s].radiusSquared);
        }
    }

    // The shadow test of shadeLights: the lanes whose ray from o along unit direction d meets
    // a surface (Scene::intersect finds one) and whose light lies farther than that surface
    // from o. The scene's hit point and decision are all the test reads, so nothing else of
    // the hit is formed. The spheres whose bit is set in skip are left out: the batch's plan
    // has shown that their tests cannot change the result (tracer/shadow_plan.cpp).
    // With kMixed, the lanes in fromA take their origin's values from a and the others from
    // b: what prepare computes from that lane's origin, since each lane's values come from
    // the same operations on the same inputs; without it every lane takes a's.
    template <bool kMixed = false>
    [[gnu::always_inline]] static Mask blocked(const ShadeScene& scene, const Radii& radii,
                                               const Origin& a, const Origin& b, Mask fromA,
                                               const V3& d, Float lightDistance,
                                               std::uint32_t skip) {
        const auto pick = [&](Float x, Float y) __attribute__((always_inline)) {
            if constexpr (kMixed) {
                return L::select(fromA, x, y);
            } else {
                return x;
            }
        };
        // Spheres in list order; a strict comparison keeps the earlier of two equal
        // distances and rejects a NaN one.
        Float nearest(kNoHit);
        for (std::int32_t s = 0; s < spheresOf(scene); ++s) {
            if ((skip >> s) & 1u) {
                continue;
            }
            const Float r2 = radii.squared[s];
            const V3 toCenter = {pick(a.toCenter[s].x, b.toCenter[s].x),
                                 pick(a.toCenter[s].y, b.toCenter[s].y),
                                 pick(a.toCenter[s].z, b.toCenter[s].z)};
            const Float tca = dot(d, toCenter);
            const Float d2 = pick(a.centerDistance2[s], b.centerDistance2[s]) - tca * tca;
            const Mask missed = d2 > r2;
            // The sphere test returns before its square root in these lanes; when that holds
            // for all of them the root is not needed at all.
            if (L::all(missed)) {
                continue;
            }
            Float t;
            const Mask closer = sphereCloser(tca, d2, r2, nearest, t);
            nearest = L::select(closer, t, nearest);
        }

        // The floor, only in front of every sphere the ray meets. Its distance is the
        // numerator over d.y, and it counts only when above 0: a quotient of nonzero
        // operands of one sign. Where the signs alone rule that out (a shadow ray rising from
        // above the floor, the common case), the division is not needed. With m =
        // kFloorMinSlopeFloat > 0, a steep d.y (|d.y| > m) above 0 is one above m, and one
        // below 0 is one below -m, so a steep d.y of the numerator's sign is one whose
        // product with the side (1 or -1, exact) is above m; a side of 0, for a numerator of
        // 0 or NaN, passes no d.y, and a NaN d.y none.
        const V3 o = {pick(a.o.x, b.o.x), pick(a.o.y, b.o.y), pick(a.o.z, b.o.z)};
        const Float zero(0.0f);
        const Float num = pick(a.floorNumerator, b.floorNumerator);
        const Float minSlope(kFloorMinSlopeFloat);
        Float hitDistance = nearest;
        if ((skip & kFloorSkip) == 0u && L::any(pick(a.floorSide, b.floorSide) * d.y > minSlope)) {
            const Mask steep = L::abs(d.y) > minSlope;
            const Float t = num / d.y;
            const Float fx = o.x + d.x * t;
            const Float fz = o.z + d.z * t;
            const Mask onFloor = steep & (t > zero) & (L::abs(fx) < Float(kFloorHalfWidth)) &
                                 (L::abs(fz) < Float(kFloorHalfDepth)) & (t < nearest);
            hitDistance = L::select(onFloor, t, nearest);
        }
        const Mask hit = hitDistance < Float(kMaxHitDistance);
        if (!L::any(hit)) {
            return hit;
        }
        // The hit point as intersect writes it (o + d t for spheres and floor alike), then
        // the blocker's distance from o as length computes it.
        const V3 q = {o.x + d.x * hitDistance, o.y + d.y * hitDistance, o.z + d.z * hitDistance};
        return hit & (lightDistance > length(minus(q, o)));
    }

    using Pow = fmath::kernels::PowKernel<L>;

    // What pow needs of its exponents y alone, found once for every base that goes with them
    // (the light loop's exponents are its hits'): the cut of the shortcuts (see powCut), the
    // lanes where y == 0, whose powers are all 1, and what integerPower takes of y.
    // shared: the integer from 1 to 1023 that every lane's y is, else 0.
    struct Exponents {
        Float y;
        Float cut;
        Mask one;
        typename Pow::IntegerExponent integer;
        std::int32_t shared;
    };
    // zeroBelow: each lane's powZeroBelow of y, or 0.
    static Exponents exponents(Float y, Float zeroBelow, std::int32_t shared = 0) {
        return {y, powCut(y, zeroBelow), y == Float(0.0f), Pow::integerExponent(y), shared};
    }
    // The shared integer exponent of ys[0 .. kLanes - 1] (0: none), as integerExponent finds
    // each lane's.
    static std::int32_t sharedExponent(const float* ys) {
        const float y = ys[0];
        if (!(y >= 1.0f && y <= 1023.0f && y == static_cast<float>(static_cast<std::int32_t>(y)))) {
            return 0;
        }
        for (int i = 1; i < kLanes; ++i) {
            if (!(ys[i] == y)) {
                return 0;
            }
        }
        return static_cast<std::int32_t>(y);
    }

    // Pow::integerPower for lanes that all have the integer exponent n: the same products in
    // the same order, so the same bits (its first product into the result is by 1, exact,
    // and it squares on past n's highest bit only for other lanes), without its per-lane
    // selects.
    static typename L::Double sharedPower(Float x, std::int32_t n) {
        using Double = typename L::Double;
        Double power = L::widen(x);
        Double result(1.0);
        bool first = true;
        for (int bit = 0; (n >> bit) != 0; ++bit) {
            if (bit > 0) {
                power = power * power;
            }
            if ((n >> bit) & 1) {
                result = first ? power : result * power;
                first = false;
            }
        }
        return result;
    }

    // fmath::pow(x, e.y) lane by lane: the shared kernel, and the scalar function for the
    // lanes among `needed` that it does not settle.
    [[gnu::always_inline]] static Float pow(Float x, const Exponents& e, Mask needed) {
        // Three cases settle most of the shading loop's powers: pow(x, +-0) = 1 for every x;
        // pow(+0, y) = +0 for y > 0 (fmath::pow gives these bits too); and a base from +0 up
        // to below the lane's zeroBelow, whose power underflows to +0. The last two are one
        // comparison with the cut (see powCut); comparing the bits unsigned leaves out -0,
        // negative bases and NaNs. When these settle every needed lane, the kernel is not run.
        const Mask toZero = L::lessUnsigned(L::bitsOf(x), L::bitsOf(e.cut));
        const Mask settled = e.one | toZero;
        if (!L::any(L::andNot(settled, needed))) {
            return L::select(e.one, Float(1.0f), Float(0.0f));
        }
        return powOpen(x, e, toZero, L::andNot(settled, needed));
    }

    // The cut of pow's shortcuts for exponents y: zeroBelow (a lane's powZeroBelow of y, or
    // 0), except that a 0 becomes the least positive float where y > 0. The bases whose bits
    // lie below the cut's are then those pow settles as +0: for y > 0 with a cut of 0 that is
    // +0 alone, and a nonzero cut already takes in +0; for any other y the cut is unchanged.
    [[gnu::always_inline]] static Float powCut(Float y, Float zeroBelow) {
        using Bits = typename L::Bits;
        const Bits bits = L::bitsOf(zeroBelow);
        return L::floatFromBits(L::select((y > Float(0.0f)) & (bits == Bits(0u)), Bits(1u), bits));
    }

    // The rest of pow, for the calls where some needed lane is open (one of `open`). Out of
    // line: the light loop reaches it seldom, and a call there costs the registers that
    // every other light keeps.
    [[gnu::noinline]] static Float powOpen(Float x, const Exponents& e, Mask toZero, Mask open) {
        const Float y = e.y;
        const Mask one = e.one;
        // Integer exponents (every exponent of the default scene) with bases up to 1 take
        // the shorter kernel when every lane still open is one of them.
        const auto r =
            L::any(L::andNot(Pow::integerDomain(x, e.integer), open))
                ? Pow::approx(x, y)
                : (e.shared != 0 ? sharedPower(x, e.shared) : Pow::integerPower(x, e.integer));
        // The settled lanes take their values here: the kernel that ran need not cover them.
        Float result = L::select(one, Float(1.0f), L::select(toZero, Float(0.0f), L::narrow(r)));
        const Mask careful = L::andNot(Pow::fastDomain(x, y) & Pow::roundsSafely(r), open);
        if (L::any(careful)) {
            alignas(64) float xs[kLanes];
            alignas(64) float ys[kLanes];
            alignas(64) float out[kLanes];
            L::store(xs, x);
            L::store(ys, y);
            L::store(out, result);
            const auto lanes = L::bitmask(careful);
            for (int i = 0; i < kLanes; ++i) {
                if ((lanes >> i) & 1) {
                    out[i] = fmath::pow(xs[i], ys[i]);
                }
            }
            result = L::load(out);
        }
        return result;
    }

    // One light's two terms, added where the light is not shadowed: l is its direction, ln
    // l . n, d the view ray's direction, twoN reflect's 2 n.
    // With kPowerOne every lane's exponent is 0, so every power is 1 whatever its base (NaN
    // included), and 1 * intensity is intensity: the base is not needed.
    template <bool kPowerOne>
    [[gnu::always_inline]] static void addLight(Float intensity, const V3& l, Float ln,
                                                Mask shadowed, const V3& d, const V3& twoN,
                                                const Exponents& exponent, Float& diffuse,
                                                Float& specular) {
        const Mask lit = L::andNot(shadowed, L::allLanes());
        diffuse = addWhere(lit, diffuse, positivePart(ln) * intensity);
        if constexpr (kPowerOne) {
            specular = addWhere(lit, specular, intensity);
            return;
        }

        // The scalar term is max(0, -reflect(-l, n) . d). Negation is exact and rounding is
        // symmetric, so dot(-l, n) is -dot(l, n) and -reflect(-l, n) is reflect(l, n)
        // component by component, up to the signs of zeros (and of NaNs); so is their dot
        // product with d, and positivePart removes that difference.
        const V3 r = {l.x - ln * twoN.x, l.y - ln * twoN.y, l.z - ln * twoN.z};
        const Float base = positivePart(dot(r, d));
        const Float power = pow(base, exponent, lit);
        specular = addWhere(lit, specular, power * intensity);
    }

    // a + b where m is set, else a: a masked addition where the lane type has one.
    [[gnu::always_inline]] static Float addWhere(Mask m, Float a, Float b) {
        if constexpr (requires { L::addWhere(m, a, b); }) {
            return L::addWhere(m, a, b);
        } else {
            return L::select(m, a + b, a);
        }
    }

    // A run of lights as the light loop needs them: each one's unit direction l from the hits,
    // its distance, and l . n.
    struct LightRun {
        V3 l[kLightRun];
        Float distance[kLightRun];
        Float ln[kLightRun];
    };
    [[gnu::always_inline]] static void stageLight(const ShadeScene& scene, const V3& p, const V3& n,
                                                  std::int32_t i, LightRun& run, std::int32_t k) {
        const ShadeLight& light = scene.lights[i];
        const V3 v = minus(broadcast(light.x, light.y, light.z), p);
        run.distance[k] = length(v);
        run.l[k] = times(v, Float(1.0f) / run.distance[k]);
        run.ln[k] = dot(run.l[k], n);
    }

    // shadeLights for the hits first .. first + kLanes - 1; kPowerOne where all their
    // exponents are 0.
    template <bool kPowerOne>
    static void shade(const ShadeScene& scene, const ShadeHits& hits, std::int32_t first) {
        const V3 p = load(hits.px, hits.py, hits.pz, first);
        const V3 n = load(hits.nx, hits.ny, hits.nz, first);
        const V3 d = load(hits.dx, hits.dy, hits.dz, first);
        const Exponents exponent =
            exponents(L::load(hits.exponent + first), L::load(hits.powZeroBelow + first),
                      sharedExponent(hits.exponent + first));

        // The two places offsetOrigin can move p to, with what the shadow query derives from
        // each, and reflect's 2 n.
        const V3 offset = times(n, Float(kSurfaceOffset));
        Origin outside;
        Origin inside;
        prepare(scene, {p.x + offset.x, p.y + offset.y, p.z + offset.z}, outside);
        prepare(scene, minus(p, offset), inside);
        const V3 twoN = {Float(2.0f) * n.x, Float(2.0f) * n.y, Float(2.0f) * n.z};
        Radii radii;
        spread(scene, radii);
        // Which sphere tests no light group needs, and the hits whose own sphere shadows them
        // wherever the light lies below their surface.
        ShadowPlan plan;
        planShadows(scene, hits, first, kLanes, plan);
        const Mask own = L::load(plan.own) > Float(0.0f);
        const std::uint32_t everything = ((1u << spheresOf(scene)) - 1u) | kFloorSkip;

        // The lights in runs. Each light's direction, distance and l . n are computed, with no
        // branches, one run ahead of its shadow test and lighting, in between the tests of the
        // run before: the branches of the shadow test then do not wait for that chain of
        // square root, division and dot product, and those slow operations are spread over
        // the loop instead of coming all at once.
        Float diffuse(0.0f);
        Float specular(0.0f);
        LightRun runs[2];
        const std::int32_t firstCount = std::min(kLightRun, scene.lightCount);
        for (std::int32_t k = 0; k < firstCount; ++k) {
            stageLight(scene, p, n, k, runs[0], k);
        }
        int current = 0;
        for (std::int32_t run = 0; run < scene.lightCount; run += kLightRun, current ^= 1) {
            const LightRun& lights = runs[current];
            LightRun& ahead = runs[current ^ 1];
            const std::int32_t count = std::min(kLightRun, scene.lightCount - run);
            const std::int32_t aheadCount =
                std::clamp(scene.lightCount - run - kLightRun, 0, kLightRun);
            // offsetOrigin's choice; lanes on both sides of their surfaces take the query's
            // values from the origin they use.
            // The plan's lanes on their own sphere are shadowed where they take the inside
            // origin, as that sphere's test, left out, would have found.
            const auto query = [&](std::int32_t k) __attribute__((always_inline)) {
                const std::uint32_t skip = plan.skip[(run + k) / kLightGroup];
                const Mask below = lights.ln[k] < Float(0.0f);
                if (skip == everything) {
                    return below & own;
                }
                const V3& l = lights.l[k];
                const Float distance = lights.distance[k];
                if (L::none(below)) {
                    return blocked(scene, radii, outside, outside, below, l, distance, skip);
                }
                const Mask self = below & own;
                if (L::all(below)) {
                    return blocked(scene, radii, inside, inside, below, l, distance, skip) | self;
                }
                return blocked<true>(scene, radii, inside, outside, below, l, distance, skip) |
                       self;
            };
            if constexpr (kQueryAhead) {
                // Light k + 1's query runs before light k's branch; the lighting adds the
                // lights in list order.
                Mask next = query(0);
                for (std::int32_t k = 0; k < count; ++k) {
                    if (k < aheadCount) {
                        stageLight(scene, p, n, run + kLightRun + k, ahead, k);
                    }
                    const Mask shadowed = next;
                    if (k + 1 < count) {
                        next = query(k + 1);
                    }
                    if (L::all(shadowed)) {
                        continue;
                    }
                    addLight<kPowerOne>(Float(scene.lights[run + k].intensity), lights.l[k],
                                        lights.ln[k], shadowed, d, twoN, exponent, diffuse,
                                        specular);
                }
            } else {
                // Each light's query, then its branch and lighting: the same work, and with
                // fewer registers the code the compiler makes of this loop spills less.
                for (std::int32_t k = 0; k < count; ++k) {
                    if (k < aheadCount) {
                        stageLight(scene, p, n, run + kLightRun + k, ahead, k);
                    }
                    const Mask shadowed = query(k);
                    if (L::all(shadowed)) {
                        continue;
                    }
                    addLight<kPowerOne>(Float(scene.lights[run + k].intensity), lights.l[k],
                                        lights.ln[k], shadowed, d, twoN, exponent, diffuse,
                                        specular);
                }
            }
        }
        L::store(hits.diffuse + first, diffuse);
        L::store(hits.specular + first, specular);
    }

    static void shadeHits(const ShadeScene& scene, const ShadeHits& hits, std::int32_t count) {
        // The default scene's four spheres get a kernel of their own.
        if constexpr (kSpheres == 0) {
            if (scene.sphereCount == 4) {
                BatchKernel<L, 4>::shadeHits(scene, hits, count);
                return;
            }
        }
        for (std::int32_t first = 0; first < count; first += kLanes) {
            bool powerOne = true;
            for (std::int32_t i = first; i < first + kLanes; ++i) {
                powerOne = powerOne && hits.exponent[i] == 0.0f;
            }
            if (powerOne) {
                shade<true>(scene, hits, first);
            } else {
                shade<false>(scene, hits, first);
            }
        }
    }

    static void powAll(const float* x, const float* y, const float* zeroBelow, float* out,
                       std::int32_t count) {
        for (std::int32_t first = 0; first < count; first += kLanes) {
            const Float cut = zeroBelow != nullptr ? L::load(zeroBelow + first) : Float(0.0f);
            L::store(out + first,
                     pow(L::load(x + first), exponents(L::load(y + first), cut), L::allLanes()));
        }
    }

    static void shadowQueries(const ShadeScene& scene, const ShadowRays& rays, std::int32_t count) {
        Radii radii;
        spread(scene, radii);
        for (std::int32_t first = 0; first < count; first += kLanes) {
            Origin origin;
            prepare(scene, load(rays.ox, rays.oy, rays.oz, first), origin);
            const V3 d = load(rays.dx, rays.dy, rays.dz, first);
            const auto lanes = L::bitmask(blocked(scene, radii, origin, origin, L::allLanes(), d,
                                                  L::load(rays.lightDistance + first), 0u));
            for (int i = 0; i < kLanes; ++i) {
                rays.blocked[first + i] = static_cast<std::uint8_t>((lanes >> i) & 1);
            }
        }
    }

    // dot exactly as written, its leading 0 + included: the results below are stored, so the
    // sign of a zero must come out as in the scalar code.
    static Float dotExact(const V3& a, const V3& b) {
        Float sum = Float(0.0f) + a.z * b.z;
        sum = sum + a.y * b.y;
        return sum + a.x * b.x;
    }
    // Vec3::normalize: one factor 1 / length, then three products.
    static V3 normalize(const V3& a) { return times(a, Float(1.0f) / length(a)); }
    // refract's clamp of its cosine to [-1, 1], which turns a NaN into 1.
    static Float clampCosine(Float c) {
        return L::select(Float(1.0f) > c, L::select(c > Float(-1.0f), c, Float(-1.0f)),
                         Float(1.0f));
    }

    // Scene::intersect for the rays first .. first + kLanes - 1, with the unit directions d.
    static void query(const ShadeScene& scene, const V3& o, const V3& d, const SceneQueries& out,
                      std::int32_t first) {
        // Spheres in list order, each as intersectSphere tests it; the strict comparison keeps
        // the earlier of two equal distances and rejects a NaN one. Only the nearest sphere's
        // distance, centre and index are kept: the scalar code writes its hit point and normal
        // from those alone, so forming them once at the end gives the same bits.
        Float nearest(kNoHit);
        V3 center = broadcast(0.0f, 0.0f, 0.0f);
        Float sphere(-1.0f);
        for (std::int32_t s = 0; s < spheresOf(scene); ++s) {
            const ShadeSphere& ball = scene.spheres[s];
            const V3 c = broadcast(ball.x, ball.y, ball.z);
            const Float r2(ball.radiusSquared);
            const V3 l = minus(c, o);
            const Float tca = dotExact(d, l);
            const Float d2 = dotExact(l, l) - tca * tca;
            const Mask missed = d2 > r2;
            if (L::all(missed)) {
                continue;
            }
            Float t;
            const Mask closer = sphereCloser(tca, d2, r2, nearest, t);
            nearest = L::select(closer, t, nearest);
            center = select(closer, c, center);
            sphere = L::select(closer, Float(static_cast<float>(s)), sphere);
        }

        // The floor, only in front of every sphere the ray meets.
        const Float zero(0.0f);
        const Mask steep = L::abs(d.y) > Float(kFloorMinSlopeFloat);
        Mask onFloor = zero < zero;  // no lane yet
        Float floorGrey(0.0f);
        Float hitDistance = nearest;
        if (L::any(steep)) {
            const Float t = (Float(kFloorY) - o.y) / d.y;
            const V3 f = {o.x + d.x * t, o.y + d.y * t, o.z + d.z * t};
            onFloor = steep & (t > zero) & (L::abs(f.x) < Float(kFloorHalfWidth)) &
                      (L::abs(f.z) < Float(kFloorHalfDepth)) & (t < nearest);
            hitDistance = L::select(onFloor, t, nearest);
            if (L::any(onFloor)) {
                // checkerColor's truncations; the other lanes convert 0, so that no lane's
                // value lies outside the integers.
                const Int a =
                    L::truncate(L::select(onFloor, f.x * Float(0.5f) + Float(1000.0f), zero));
                const Int b = L::truncate(L::select(onFloor, f.z * Float(-0.5f), zero));
                const Mask odd = ((a - b) & Int(1)) == Int(1);
                floorGrey = L::select(
                    onFloor, L::select(odd, Float(kFloorGreyOdd), Float(kFloorGreyEven)), zero);
            }
        }
        const Mask hit = hitDistance < Float(kMaxHitDistance);

        // The hit point is o + d t for spheres and floor alike; a sphere's normal is the
        // normalized offset from its centre.
        const V3 p = {o.x + d.x * hitDistance, o.y + d.y * hitDistance, o.z + d.z * hitDistance};
        const V3 n = select(onFloor, broadcast(0.0f, 1.0f, 0.0f), normalize(minus(p, center)));
        L::store(out.px + first, p.x);
        L::store(out.py + first, p.y);
        L::store(out.pz + first, p.z);
        L::store(out.nx + first, n.x);
        L::store(out.ny + first, n.y);
        L::store(out.nz + first, n.z);
        L::store(out.sphere + first, sphere);
        L::store(out.floorGrey + first, floorGrey);
        const auto lanes = L::bitmask(hit);
        for (int i = 0; i < kLanes; ++i) {
            out.hit[first + i] = static_cast<std::uint8_t>((lanes >> i) & 1);
        }
    }

    // offsetOrigin: p moved along n to the side the direction goes.
    static V3 offsetOrigin(const V3& direction, const V3& n, const V3& p) {
        const V3 offset = times(n, Float(kSurfaceOffset));
        return select(dotExact(direction, n) < Float(0.0f), minus(p, offset),
                      {p.x + offset.x, p.y + offset.y, p.z + offset.z});
    }

    // reflectedRay's direction, before normalizing.
    static V3 reflect(const V3& d, const V3& n) {
        const Float k = dotExact(d, n);
        return {d.x - k * (Float(2.0f) * n.x), d.y - k * (Float(2.0f) * n.y),
                d.z - k * (Float(2.0f) * n.z)};
    }

    // refractedRay's direction, before normalizing: refract(d, n, refractiveIndex, 1). The
    // lanes that leave a body take the second call's reversed normal and swapped indices;
    // the others compute the same cosine again, with the same bits.
    static V3 refract(const V3& d, const V3& n, Float refractiveIndex) {
        const Float one(1.0f);
        const Float minusOne(-1.0f);
        const Mask leaving = clampCosine(dotExact(d, n)) * minusOne < Float(0.0f);
        const V3 normal = select(leaving, times(n, minusOne), n);
        const Float cosi = clampCosine(dotExact(d, normal)) * minusOne;
        const Float eta =
            L::select(leaving, refractiveIndex, one) / L::select(leaving, one, refractiveIndex);
        const Float k = one - (one - cosi * cosi) * (eta * eta);
        // Total internal reflection gives +x.
        const Float s = eta * cosi - L::sqrt(k);
        const V3 bent = {d.x * eta + normal.x * s, d.y * eta + normal.y * s,
                         d.z * eta + normal.z * s};
        return select(k < Float(0.0f), broadcast(1.0f, 0.0f, 0.0f), bent);
    }

    static void sceneQueries(const ShadeScene& scene, const SceneQueries& rays,
                             std::int32_t count) {
        if constexpr (kSpheres == 0) {
            if (scene.sphereCount == 4) {
                BatchKernel<L, 4>::sceneQueries(scene, rays, count);
                return;
            }
        }
        for (std::int32_t first = 0; first < count; first += kLanes) {
            query(scene, load(rays.ox, rays.oy, rays.oz, first),
                  load(rays.dx, rays.dy, rays.dz, first), rays, first);
        }
    }

    static void spawnRays(const ShadeScene& scene, const RaySources& hits, SpawnedRay kind,
                          const SceneQueries& rays, std::int32_t count) {
        if constexpr (kSpheres == 0) {
            if (scene.sphereCount == 4) {
                BatchKernel<L, 4>::spawnRays(scene, hits, kind, rays, count);
                return;
            }
        }
        for (std::int32_t first = 0; first < count; first += kLanes) {
            const V3 p = load(hits.px, hits.py, hits.pz, first);
            const V3 n = load(hits.nx, hits.ny, hits.nz, first);
            const V3 d = load(hits.dx, hits.dy, hits.dz, first);
            const V3 direction = normalize(
                kind == SpawnedRay::mirror ? reflect(d, n)
                                           : refract(d, n, L::load(hits.refractiveIndex + first)));
            const V3 o = offsetOrigin(direction, n, p);
            L::store(rays.ox + first, o.x);
            L::store(rays.oy + first, o.y);
            L::store(rays.oz + first, o.z);
            L::store(rays.dx + first, direction.x);
            L::store(rays.dy + first, direction.y);
            L::store(rays.dz + first, direction.z);
            query(scene, o, direction, rays, first);
        }
    }

    // The instruction set's entry in the dispatch table.
    static constexpr ShadeKernels kernels = {kLanes, shadeHits,    shadowQueries,
                                             powAll, sceneQueries, spawnRays};
};

}  // namespace Native::shading
