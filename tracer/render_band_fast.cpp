#include "tracer/render_band_fast.h"

#include <cstddef>

#include "scene/scene.h"
#include "tracer/render_band.h"
#include "tracer/shade_batch.h"
#include "tracer/trace.h"

namespace Native {

namespace {

constexpr std::int32_t kHitCapacity = 1024;  // shaded hits of one span
constexpr std::int32_t kSampleCapacity = 256;
constexpr std::int32_t kSpanPixels = 32;  // pixels of one span, at most
constexpr std::int32_t kMaxSamplesPerAxis = 16;
constexpr std::int32_t kBackground = -1;  // a ray that meets nothing, or is too deep
constexpr std::int32_t kRayChunk = 64;    // rays the scene-query kernels take at once
static_assert(kHitCapacity % kShadeBatch == 0);
static_assert(kRayChunk % kShadeBatch == 0);
static_assert(kMaxSamplesPerAxis * kMaxSamplesPerAxis <= kSampleCapacity);

// What mixing a hit's colour needs beside its light sums, and where its rays led.
struct HitRecord {
    float refractiveIndex;
    Vec4 weights;
    Vec3 diffuseColor;
    std::int32_t reflected;  // the hit the mirror ray found, or kBackground
    std::int32_t refracted;  // the hit the refraction ray found, or kBackground
};

// The kernels' arrays, one row per component.
enum Component : std::int32_t {
    kPx,
    kPy,
    kPz,
    kNx,
    kNy,
    kNz,
    kDx,
    kDy,
    kDz,
    kExponent,
    kPowZeroBelow,
    kDiffuse,
    kSpecular,
    kComponents
};

// The rays of one chunk and what the scene query found along them, and the hits they leave.
struct RayChunk {
    enum Row : std::int32_t {
        kOriginX,
        kOriginY,
        kOriginZ,
        kDirectionX,
        kDirectionY,
        kDirectionZ,
        kPointX,
        kPointY,
        kPointZ,
        kNormalX,
        kNormalY,
        kNormalZ,
        kSphere,
        kFloorGrey,
        kRows
    };
    enum SourceRow : std::int32_t {
        kSourcePx,
        kSourcePy,
        kSourcePz,
        kSourceNx,
        kSourceNy,
        kSourceNz,
        kSourceDx,
        kSourceDy,
        kSourceDz,
        kSourceIndex,
        kSourceRows
    };
    alignas(64) float rows[kRows][kRayChunk];
    alignas(64) float sources[kSourceRows][kRayChunk];
    std::uint8_t hit[kRayChunk];

    SceneQueries queries() {
        return {
            rows[kOriginX],    rows[kOriginY], rows[kOriginZ], rows[kDirectionX], rows[kDirectionY],
            rows[kDirectionZ], rows[kPointX],  rows[kPointY],  rows[kPointZ],     rows[kNormalX],
            rows[kNormalY],    rows[kNormalZ], rows[kSphere],  rows[kFloorGrey],  hit};
    }
    RaySources raySources() const {
        return {sources[kSourcePx], sources[kSourcePy],   sources[kSourcePz], sources[kSourceNx],
                sources[kSourceNy], sources[kSourceNz],   sources[kSourceDx], sources[kSourceDy],
                sources[kSourceDz], sources[kSourceIndex]};
    }
};

struct alignas(64) Scratch {
    ShadeSceneStorage sceneStorage;
    alignas(64) float hits[kComponents][kHitCapacity];
    HitRecord records[kHitCapacity];
    Vec3 colors[kHitCapacity];
    std::int32_t roots[kSampleCapacity];  // each sample's first hit, or kBackground
    RayChunk chunk;
};

// It lives on the stack of the thread that renders (renderBandFast's description says so).
static_assert(sizeof(Scratch) <= 160 * 1024);

class SpanRenderer {
   public:
    SpanRenderer(const Scene& scene, const BenchmarkSettings& settings, const ShadeKernels& kernels,
                 const ShadeScene& view, Scratch& scratch)
        : scene_(scene), settings_(settings), kernels_(kernels), view_(view), s_(scratch) {
        const std::int32_t n = settings.samplesPerAxis;
        samplesPerAxis_ = n < 2 ? 1 : n;
        gridWidth_ = samplesPerAxis_ * settings.width;
        gridHeight_ = samplesPerAxis_ * settings.height;
        weight_ = 1.0f / static_cast<float>(samplesPerAxis_ * samplesPerAxis_);
        spanPixels_ = kSampleCapacity / (samplesPerAxis_ * samplesPerAxis_);
        spanPixels_ = spanPixels_ < kSpanPixels ? spanPixels_ : kSpanPixels;
    }

    void renderRow(std::int32_t r, unsigned char* row) {
        for (std::int32_t c = 0; c < settings_.width; c += spanPixels_) {
            const std::int32_t end =
                c + spanPixels_ < settings_.width ? c + spanPixels_ : settings_.width;
            renderSpan(r, c, end, row);
        }
    }

   private:
    // Pixels c0 .. c1-1 of row r; splits the span when its trees do not fit.
    void renderSpan(std::int32_t r, std::int32_t c0, std::int32_t c1, unsigned char* row) {
        if (!grow(r, c0, c1)) {
            if (c1 - c0 == 1) {
                writePixel(row + 3 * c0, tracePixel(scene_, settings_, c0, r));
                return;
            }
            const std::int32_t mid = c0 + (c1 - c0) / 2;
            renderSpan(r, c0, mid, row);
            renderSpan(r, mid, c1, row);
            return;
        }
        shade();
        mix();
        const std::int32_t perPixel = samplesPerAxis_ * samplesPerAxis_;
        const std::int32_t* root = s_.roots;
        for (std::int32_t c = c0; c < c1; ++c) {
            Vec3 color;
            if (samplesPerAxis_ == 1) {
                color = colorOf(*root++);
            } else {
                // The samples in renderBandScalar's order: sub-rows outer, sub-columns inner.
                Vec3 sum(0.0f, 0.0f, 0.0f);
                for (std::int32_t k = 0; k < perPixel; ++k) {
                    sum += colorOf(*root++);
                }
                color = sum * weight_;
            }
            writePixel(row + 3 * c, color);
        }
    }

    // The ray trees of every sample of the span, level by level. False when they outgrow the
    // scratch block.
    bool grow(std::int32_t r, std::int32_t c0, std::int32_t c1) {
        count_ = 0;
        full_ = false;
        const std::int32_t n = samplesPerAxis_;
        const std::int32_t perPixel = n * n;
        const std::int32_t samples = (c1 - c0) * perPixel;
        RayChunk& chunk = s_.chunk;
        float(&rows)[RayChunk::kRows][kRayChunk] = chunk.rows;
        // trace returns the background before any query when depth 0 is too deep.
        if (scene_.maxDepth < 0) {
            for (std::int32_t k = 0; k < samples; ++k) {
                s_.roots[k] = kBackground;
            }
            return true;
        }
        // The camera rays in the samples' order (pixels, then sub-rows, then sub-columns).
        for (std::int32_t k0 = 0; k0 < samples; k0 += kRayChunk) {
            const std::int32_t m = samples - k0 < kRayChunk ? samples - k0 : kRayChunk;
            for (std::int32_t i = 0; i < m; ++i) {
                const std::int32_t k = k0 + i;
                const std::int32_t c = c0 + k / perPixel;
                const std::int32_t sub = k % perPixel;
                const Ray ray =
                    primaryRay(scene_, n * c + sub % n, n * r + sub / n, gridWidth_, gridHeight_);
                rows[RayChunk::kOriginX][i] = ray.origin.x;
                rows[RayChunk::kOriginY][i] = ray.origin.y;
                rows[RayChunk::kOriginZ][i] = ray.origin.z;
                rows[RayChunk::kDirectionX][i] = ray.direction.x;
                rows[RayChunk::kDirectionY][i] = ray.direction.y;
                rows[RayChunk::kDirectionZ][i] = ray.direction.z;
            }
            const std::int32_t padded = pad(rows, RayChunk::kOriginX, RayChunk::kDirectionZ + 1, m);
            kernels_.sceneQueries(view_, chunk.queries(), padded);
            for (std::int32_t i = 0; i < m; ++i) {
                s_.roots[k0 + i] = record(i);
            }
        }
        // Every mirror ray of a level before every refraction ray: neighbours in the arrays
        // then tend to share their path through the scene, so the lanes of a batch stay alike.
        std::int32_t begin = 0;
        std::int32_t end = count_;
        for (std::int32_t depth = 1; depth <= scene_.maxDepth && begin < end && !full_; ++depth) {
            spawn(SpawnedRay::mirror, begin, end);
            spawn(SpawnedRay::refraction, begin, end);
            begin = end;
            end = count_;
        }
        return !full_;
    }

    // Rows first .. last - 1 of `a` filled from entry m up to a whole number of the kernels'
    // batches with copies of entry m - 1, whose results nobody reads; the padded count.
    std::int32_t pad(float (*a)[kRayChunk], std::int32_t first, std::int32_t last,
                     std::int32_t m) const {
        const std::int32_t lanes = kernels_.lanes;
        const std::int32_t padded = (m + lanes - 1) / lanes * lanes;
        for (std::int32_t row = first; row < last; ++row) {
            for (std::int32_t i = m; i < padded; ++i) {
                a[row][i] = a[row][m - 1];
            }
        }
        return padded;
    }

    // The mirror or refraction rays of hits begin .. end - 1 and the hits they find, recorded
    // in the hits' order.
    void spawn(SpawnedRay kind, std::int32_t begin, std::int32_t end) {
        RayChunk& chunk = s_.chunk;
        float(&sources)[RayChunk::kSourceRows][kRayChunk] = chunk.sources;
        for (std::int32_t h0 = begin; h0 < end && !full_; h0 += kRayChunk) {
            const std::int32_t m = end - h0 < kRayChunk ? end - h0 : kRayChunk;
            for (std::int32_t row = 0; row < RayChunk::kSourceIndex; ++row) {
                // The source rows are the hit arrays' first nine, in their order.
                const float* from = s_.hits[kPx + row] + h0;
                for (std::int32_t i = 0; i < m; ++i) {
                    sources[row][i] = from[i];
                }
            }
            for (std::int32_t i = 0; i < m; ++i) {
                sources[RayChunk::kSourceIndex][i] = s_.records[h0 + i].refractiveIndex;
            }
            const std::int32_t padded = pad(sources, 0, RayChunk::kSourceRows, m);
            kernels_.spawnRays(view_, chunk.raySources(), kind, chunk.queries(), padded);
            for (std::int32_t i = 0; i < m; ++i) {
                const std::int32_t found = record(i);
                if (kind == SpawnedRay::mirror) {
                    s_.records[h0 + i].reflected = found;
                } else {
                    s_.records[h0 + i].refracted = found;
                }
            }
        }
    }

    // Keeps the hit the chunk's ray i found; the hit's index, or kBackground.
    std::int32_t record(std::int32_t i) {
        const RayChunk& chunk = s_.chunk;
        if (full_ || chunk.hit[i] == 0) {
            return kBackground;
        }
        if (count_ == kHitCapacity) {
            full_ = true;
            return kBackground;
        }
        const float(&rows)[RayChunk::kRows][kRayChunk] = chunk.rows;
        const auto sphere = static_cast<std::int32_t>(rows[RayChunk::kSphere][i]);
        // A floor hit takes only its colour: the rest is the nearer-recorded sphere's material
        // or the defaults.
        const Material& m = sphere < 0 ? defaultMaterial_ : scene_.spheres[sphere].material;
        const float grey = rows[RayChunk::kFloorGrey][i];
        const Vec3 diffuseColor = grey != 0.0f ? Vec3(grey, grey, grey) : m.diffuseColor;
        const std::int32_t h = count_++;
        float(&a)[kComponents][kHitCapacity] = s_.hits;
        a[kPx][h] = rows[RayChunk::kPointX][i];
        a[kPy][h] = rows[RayChunk::kPointY][i];
        a[kPz][h] = rows[RayChunk::kPointZ][i];
        a[kNx][h] = rows[RayChunk::kNormalX][i];
        a[kNy][h] = rows[RayChunk::kNormalY][i];
        a[kNz][h] = rows[RayChunk::kNormalZ][i];
        a[kDx][h] = rows[RayChunk::kDirectionX][i];
        a[kDy][h] = rows[RayChunk::kDirectionY][i];
        a[kDz][h] = rows[RayChunk::kDirectionZ][i];
        a[kExponent][h] = m.specularExponent;
        a[kPowZeroBelow][h] = powZeroBelow(view_, m.specularExponent);
        s_.records[h] = {m.refractiveIndex, m.weights, diffuseColor, kBackground, kBackground};
        return h;
    }

    // The light sums of every hit, a whole number of the kernels' batches: the last batch is
    // filled up with copies of the last hit, whose sums nobody reads.
    void shade() {
        if (count_ == 0) {
            return;
        }
        const std::int32_t lanes = kernels_.lanes;
        const std::int32_t padded = (count_ + lanes - 1) / lanes * lanes;
        for (std::int32_t component = 0; component < kDiffuse; ++component) {
            for (std::int32_t h = count_; h < padded; ++h) {
                s_.hits[component][h] = s_.hits[component][count_ - 1];
            }
        }
        const ShadeHits hits = {s_.hits[kPx],       s_.hits[kPy],           s_.hits[kPz],
                                s_.hits[kNx],       s_.hits[kNy],           s_.hits[kNz],
                                s_.hits[kDx],       s_.hits[kDy],           s_.hits[kDz],
                                s_.hits[kExponent], s_.hits[kPowZeroBelow], s_.hits[kDiffuse],
                                s_.hits[kSpecular]};
        kernels_.shadeHits(view_, hits, padded);
    }

    // Colours from the leaves up: a hit's rays always found hits recorded after it.
    void mix() {
        for (std::int32_t h = count_ - 1; h >= 0; --h) {
            const HitRecord& hit = s_.records[h];
            s_.colors[h] =
                mixColor(hit.weights, hit.diffuseColor, s_.hits[kDiffuse][h], s_.hits[kSpecular][h],
                         colorOf(hit.reflected), colorOf(hit.refracted));
        }
    }

    Vec3 colorOf(std::int32_t h) const {
        return h == kBackground ? scene_.backgroundColor : s_.colors[h];
    }

    const Scene& scene_;
    const Material defaultMaterial_;
    const BenchmarkSettings& settings_;
    const ShadeKernels& kernels_;
    const ShadeScene& view_;
    Scratch& s_;
    std::int32_t samplesPerAxis_ = 1;
    std::int32_t gridWidth_ = 0;
    std::int32_t gridHeight_ = 0;
    float weight_ = 1.0f;
    std::int32_t spanPixels_ = 1;
    std::int32_t count_ = 0;
    bool full_ = false;
};

}  // namespace

bool renderBandFast(Isa isa, const Scene& scene, const BenchmarkSettings& settings,
                    unsigned char* firstPixel, std::int32_t rowStride, std::int32_t firstRow,
                    std::int32_t endRow) {
    const ShadeKernels* kernels = shadeKernels(isa);
    return kernels != nullptr &&
           renderBandFast(*kernels, scene, settings, firstPixel, rowStride, firstRow, endRow);
}

bool renderBandFast(const ShadeKernels& kernels, const Scene& scene,
                    const BenchmarkSettings& settings, unsigned char* firstPixel,
                    std::int32_t rowStride, std::int32_t firstRow, std::int32_t endRow) {
    if (settings.samplesPerAxis > kMaxSamplesPerAxis) {
        return false;
    }
    Scratch scratch;
    ShadeScene view{};
    if (!flattenScene(scene, scratch.sceneStorage, view)) {
        return false;
    }
    SpanRenderer renderer(scene, settings, kernels, view, scratch);
    for (std::int32_t r = firstRow; r < endRow; ++r) {
        renderer.renderRow(r, firstPixel + static_cast<std::ptrdiff_t>(r - firstRow) *
                                               static_cast<std::ptrdiff_t>(rowStride));
    }
    return true;
}

}  // namespace Native
