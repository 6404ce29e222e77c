#include "tracer/shadow_plan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "scene/floor.h"
#include "tracer/shade_batch.h"
#include "tracer/shadow_plan_faults.h"
#include "tracer/surface.h"

// Why a left-out test changes no decision. A shadow ray of lane i starts at o (p moved 0.001
// along n), runs along the unit d toward the light at distance lambda from p, and is blocked
// when the nearest surface it meets lies nearer than lambda. Dropping a sphere from that scan
// changes no decision when the sphere's test, as the kernel computes it in float, either
// finds no hit (d2 > r2, or both distances below 0), or finds one farther than lambda by
// more than rounding: then the nearest hit with it and without it is either the same or at
// least that far, and neither blocks. All computations below are in double from the float
// inputs; their own rounding is far below the margins.
//
// 1. A sphere (centre c, radius R) far from every segment. With u = 2^-24 and every vector
// in the test of length at most S (the scale), the float d2 = c2 - tca^2 is within
// E = 32 u (|c - o|^2 + R^2) of the exact squared distance of c from the ray's line (23 u of
// the factor is the sum of the rounding of c - o, both dot products, the square, the
// subtraction and d's length off 1), and tca within 8 u |c - o| of the exact one. Let
// m = 2^-9 (|c - o| + R) >= sqrt(2 E). If no point of the ray's stretch
// t in [-T, lambda + T] (T = 2^-16 S, far above tca's error and length's) comes within R + m
// of c, then either the line's nearest point to c lies on that stretch, so d2 >= (R + m)^2 - E
// > r2 and the test misses; or it lies beyond one end, where the exact distances
// tca -+ sqrt(R^2 - d2) are more than sqrt(R^2 - d2 + 2 E) from tca, while the float square root
// adds less than the difference of sqrt(E) and that: both float distances lie below 0 (no
// hit) or past lambda + T - 8 u |c - o| (too far to block). The ray's stretch lies within
// T + 0.0011 of the segment from o to the light (o is within 0.0011 of p, so the ray passes
// the light that near), and that segment lies within max(rb, rl) of the segment between
// the ball of the batch's origins (centre cb, radius rb) and the light group's ball (cl, rl),
// by convexity. So the test is left out when c lies farther than
// R + m + max(rb, rl) + T + 0.0011 from the segment cb-cl.
//
// 2. A hit on the sphere itself. Where |p - c| is within 2^-13 of R and n is the unit
// radial direction within 2^-12, the shadow ray's origin lies at least 0.00086 outside the
// surface where l . n >= 0 and as much inside where l . n < 0 (the kernel's choice). From
// outside: if the float test does not miss, tca^2 >= c2 - r2 - 2E >= 0.0017 R - 2E, while
// tca is at most R 2^-12 + E above -(R + 0.001) (l . n) <= 0, so tca < 0 and both
// distances are below 0 (R from 2^-6 to 2^6 keeps every error term far below the gap).
// From inside: c2 < r2 by that gap, so the far distance is above 0, below 2R and, since
// every light lies at least 0.01 outside the sphere, below lambda by more than the 0.0022
// of the two offsets: the light is blocked whatever else the ray meets.
//
// 3. The floor. Its test counts only where the floor side of the origin times d.y exceeds
// the slope bound. An origin above the floor (o.y > -4, computed here with the kernel's own
// float operations) has side -1, and a light no lower than p gives d.y >= 0 (the sign of a
// float difference is exact), so the product is not above the bound. A lane whose origin
// inside its surface lies below the floor takes it only where l . n < 0; with n exactly
// (0, 1, 0), as on the floor, l . n is l.y, which is >= 0 for such a light.
namespace Native {

ShadowPlanFaults shadowPlanFaults;

namespace {

constexpr double kOffsetReach = 0.0011;  // |o - p| for |n| up to 1.01, with rounding
constexpr double kOnSurface = 0x1p-13;
constexpr double kLightClearance = 0.01;
constexpr double kMinSelfRadius = 0x1p-6;
constexpr double kMaxSelfRadius = 0x1p6;
constexpr double kMaxScale = 0x1p16;

struct D3 {
    double x, y, z;
};
D3 minus(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(D3 a) { return std::sqrt(dot(a, a)); }
double absSum(D3 a) { return std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z); }

// Whether c lies farther than need from the segment a-b, for need >= 0: with t = ac . ab,
// the squared distance is |ac|^2 where t <= 0, |bc|^2 where t >= |ab|^2, else
// |ac|^2 - t^2 / |ab|^2, compared here multiplied by |ab|^2. Branch free, so that the loop
// over the light groups runs two at a time.
inline bool farFromSegment(D3 c, D3 a, D3 b, double need) {
    const D3 ab = minus(b, a);
    const D3 ac = minus(c, a);
    const D3 bc = minus(c, b);
    const double t = dot(ac, ab);
    const double ab2 = dot(ab, ab);
    const double need2 = need * need;
    const bool nearA = dot(ac, ac) > need2;
    const bool nearB = dot(bc, bc) > need2;
    const bool middle = dot(ac, ac) * ab2 - t * t > need2 * ab2;
    return t <= 0.0 ? nearA : (t >= ab2 ? nearB : middle);
}

// The ball around lights first .. end - 1 (at least one), its radius rounded up.
void lightBall(const ShadeScene& view, std::int32_t first, std::int32_t end, float& x, float& y,
               float& z, float& radius) {
    D3 sum = {0.0, 0.0, 0.0};
    for (std::int32_t i = first; i < end; ++i) {
        const ShadeLight& l = view.lights[i];
        sum = {sum.x + l.x, sum.y + l.y, sum.z + l.z};
    }
    const double count = end - first;
    x = static_cast<float>(sum.x / count);
    y = static_cast<float>(sum.y / count);
    z = static_cast<float>(sum.z / count);
    double r2 = 0.0;
    for (std::int32_t i = first; i < end; ++i) {
        const ShadeLight& l = view.lights[i];
        const D3 v = minus({l.x, l.y, l.z}, {x, y, z});
        r2 = std::max(r2, dot(v, v));
    }
    radius = std::nextafter(static_cast<float>(std::sqrt(r2)), HUGE_VALF);
}

}  // namespace

void makeShadowBounds(const ShadeScene& view, ShadowBounds& bounds) {
    bounds.groupCount = (view.lightCount + kLightGroup - 1) / kLightGroup;
    bounds.scale = 0.0f;
    bounds.selfShadowing = 0;
    if (view.lightCount == 0) {
        return;  // nothing to plan for
    }
    double scale = 0.0;
    for (std::int32_t i = 0; i < view.lightCount; ++i) {
        const ShadeLight& l = view.lights[i];
        scale = std::max(scale, absSum({l.x, l.y, l.z}));
    }
    for (std::int32_t g = 0; g < bounds.groupCount; ++g) {
        const std::int32_t begin = g * kLightGroup;
        const std::int32_t end = std::min(view.lightCount, begin + kLightGroup);
        lightBall(view, begin, end, bounds.x[g], bounds.y[g], bounds.z[g], bounds.radius[g]);
        bounds.lowest[g] = view.lights[begin].y;
        for (std::int32_t i = begin; i < end; ++i) {
            bounds.lowest[g] = std::min(bounds.lowest[g], view.lights[i].y);
        }
    }
    lightBall(view, 0, view.lightCount, bounds.allX, bounds.allY, bounds.allZ, bounds.allRadius);
    for (std::int32_t s = 0; s < view.sphereCount; ++s) {
        const ShadeSphere& sphere = view.spheres[s];
        const D3 c = {sphere.x, sphere.y, sphere.z};
        const double radius = std::sqrt(static_cast<double>(sphere.radiusSquared));
        scale = std::max(scale, absSum(c) + radius);
        bool clear = radius >= kMinSelfRadius && radius <= kMaxSelfRadius;
        for (std::int32_t i = 0; clear && i < view.lightCount; ++i) {
            const ShadeLight& l = view.lights[i];
            clear = norm(minus({l.x, l.y, l.z}, c)) > radius + kLightClearance;
        }
        if (clear) {
            bounds.selfShadowing |= 1u << s;
        }
    }
    // !(<=) also turns a NaN into "not planned".
    bounds.scale = !(scale <= kMaxScale) ? 0.0f : static_cast<float>(scale) + 1.0f;
}

void planShadows(const ShadeScene& scene, const ShadeHits& hits, std::int32_t first,
                 std::int32_t lanes, ShadowPlan& plan) {
    for (std::int32_t i = 0; i < 16; ++i) {
        plan.own[i] = 0.0f;
    }
    const ShadowBounds* planned = scene.shadowBounds;
    if (planned == nullptr || planned->scale == 0.0f || lanes > 16) {
        std::memset(plan.skip, 0, sizeof(plan.skip));
        return;
    }
    const ShadowBounds& bounds = *planned;
    const std::int32_t groups = bounds.groupCount;
    for (std::int32_t g = 0; g < groups; ++g) {
        plan.skip[g] = 0;
    }
    const double faultScale = 1.0 - shadowPlanFaults.tighter.load(std::memory_order_relaxed);
    const bool forgetSelfShadow = shadowPlanFaults.forgetSelfShadow.load(std::memory_order_relaxed);
    const float floorFault = shadowPlanFaults.lowerLights.load(std::memory_order_relaxed);

    D3 p[16];
    double n2[16];
    D3 n[16];
    double pScale = 0.0;
    D3 sum = {0.0, 0.0, 0.0};
    for (std::int32_t i = 0; i < lanes; ++i) {
        p[i] = {hits.px[first + i], hits.py[first + i], hits.pz[first + i]};
        n[i] = {hits.nx[first + i], hits.ny[first + i], hits.nz[first + i]};
        n2[i] = dot(n[i], n[i]);
        pScale = std::max(pScale, absSum(p[i]));
        sum = {sum.x + p[i].x, sum.y + p[i].y, sum.z + p[i].z};
        // Non-unit normals, NaNs and far points get no plan.
        if (!(n2[i] >= 0.98 && n2[i] <= 1.02) || !(pScale <= kMaxScale)) {
            return;
        }
    }
    // The floor (see 3 above): whether every lane's shadow rays start above it.
    bool aboveFloor = true;
    float highest = -HUGE_VALF;
    for (std::int32_t i = 0; i < lanes; ++i) {
        const float py = hits.py[first + i];
        const float ny = hits.ny[first + i];
        const float offset = ny * kSurfaceOffset;
        const bool outsideAbove = py + offset > kFloorY;
        const bool insideAbove = py - offset > kFloorY;
        const bool up = hits.nx[first + i] == 0.0f && ny == 1.0f && hits.nz[first + i] == 0.0f;
        aboveFloor = aboveFloor && outsideAbove && (insideAbove || up);
        highest = std::max(highest, py);
    }
    if (aboveFloor) {
        for (std::int32_t g = 0; g < groups; ++g) {
            plan.skip[g] = bounds.lowest[g] >= highest - floorFault ? kFloorSkip : 0u;
        }
    }

    const double scale = pScale + bounds.scale + 1.0;
    const double reach = 0x1p-16 * scale + kOffsetReach + 0x1p-30 * scale;  // T, 0.0011, slack

    std::uint32_t ownLanes = 0;
    for (std::int32_t s = 0; s < scene.sphereCount; ++s) {
        const ShadeSphere& sphere = scene.spheres[s];
        const D3 c = {sphere.x, sphere.y, sphere.z};
        const double radius = std::sqrt(static_cast<double>(sphere.radiusSquared));
        // The lanes on this sphere (see 2 above): |p - c| within kOnSurface of the radius,
        // |n| within 2^-20 of 1, and the angle between n and p - c below 2^-12 (its cosine
        // at least 1 - 2^-25), all compared squared.
        std::uint32_t on = 0;
        D3 offSum = sum;
        if ((bounds.selfShadowing >> s) & 1u) {
            const double low = (radius - kOnSurface) * (radius - kOnSurface);
            const double high = (radius + kOnSurface) * (radius + kOnSurface);
            constexpr double kCos2 = (1.0 - 0x1p-25) * (1.0 - 0x1p-25);
            for (std::int32_t i = 0; i < lanes; ++i) {
                const D3 radial = minus(p[i], c);
                const double rho2 = dot(radial, radial);
                const double along = dot(n[i], radial);
                if (rho2 >= low && rho2 <= high && n2[i] >= (1.0 - 0x1p-19) &&
                    n2[i] <= (1.0 + 0x1p-19) && along > 0.0 &&
                    along * along >= kCos2 * rho2 * n2[i]) {
                    on |= 1u << i;
                    offSum = {offSum.x - p[i].x, offSum.y - p[i].y, offSum.z - p[i].z};
                }
            }
        }
        if (!forgetSelfShadow) {
            ownLanes |= on;
        }
        const std::uint32_t bit = 1u << s;
        const std::int32_t offCount = lanes - std::popcount(on);
        if (offCount == 0) {
            for (std::int32_t g = 0; g < groups; ++g) {
                plan.skip[g] |= bit;
            }
            continue;
        }
        // The ball of the other lanes' origins.
        const D3 cb = {offSum.x / offCount, offSum.y / offCount, offSum.z / offCount};
        double rb2 = 0.0;
        for (std::int32_t i = 0; i < lanes; ++i) {
            if (((on >> i) & 1u) == 0) {
                const D3 v = minus(p[i], cb);
                rb2 = std::max(rb2, dot(v, v));
            }
        }
        const double rb = std::sqrt(rb2) * (1.0 + 0x1p-40) + kOffsetReach;
        const double m = 0x1p-9 * (norm(minus(c, cb)) + rb + radius);
        const double base = radius + m + reach;
        // All lights at once first: one test often settles every group.
        const double needAll =
            (base + std::max(rb, static_cast<double>(bounds.allRadius))) * faultScale;
        if (farFromSegment(c, cb, {bounds.allX, bounds.allY, bounds.allZ}, needAll)) {
            for (std::int32_t g = 0; g < groups; ++g) {
                plan.skip[g] |= bit;
            }
            continue;
        }
        for (std::int32_t g = 0; g < groups; ++g) {
            const double need =
                (base + std::max(rb, static_cast<double>(bounds.radius[g]))) * faultScale;
            const bool far = farFromSegment(c, cb, {bounds.x[g], bounds.y[g], bounds.z[g]}, need);
            plan.skip[g] |= far ? bit : 0u;
        }
    }
    for (std::int32_t i = 0; i < lanes; ++i) {
        plan.own[i] = static_cast<float>((ownLanes >> i) & 1u);
    }
}

}  // namespace Native
