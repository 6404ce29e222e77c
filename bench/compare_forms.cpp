// What the batch form of renderBand buys, measured in one run on this machine:
//   1. one core: camera samples per second of a fixed set of middle rows, rendered by the
//      scalar twin and by every vector form the processor has, best of several rounds taken
//      in turn, and whether each form wrote the twin's bytes. Both the wall-clock time and
//      the process's processor time are given: on a shared machine the first also counts
//      the time other programs held the processor;
//   2. all cores: the run driver's score (samples / 8 / busy seconds of the slowest worker,
//      no pause between bands) with one worker on each processor, against n times the score
//      of one worker, and whether the picture has the pinned SHA-256.
//
//   3. with --whole: the whole default picture on one pinned processor (--cpu N, default 0),
//      each vector form in turn through the run driver (no pause): the worker's busy
//      seconds, and what one hit-light pair (one shadow query with its light terms) costs,
//      in nanoseconds and in ticks of the processor's own counter (on x86-64 the
//      time-stamp counter, the nominal clock: boost clocks run faster); and what one pass of
//      the light loop (one light for as many hits as the form has lanes) costs in the core's
//      own cycles, at the clock a chain of dependent additions shows on that processor just
//      before the form's rounds (the highest of five tries: time the processor spends on
//      other programs only lowers it). --forms names the
//      vector forms to run, comma-separated (default all); --pause MS makes the worker pause
//      as the benchmark does after each row (busy time leaves the pauses out, so this shows
//      what resuming after each pause costs). Only this replaces 1 and 2.
//
//   build/release/bench/compare_forms [--rows N] [--rounds R] [--no-scaling]
//   build/release/bench/compare_forms --whole [--cpu N] [--rounds R] [--forms NAME,...]
//                                     [--pause MS]
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "benchmark/image.h"
#include "benchmark/reference_picture_sha256.h"
#include "benchmark/run_control.h"
#include "driver/run_workers.h"
#include "platform/processors.h"
#include "platform/threads.h"
#include "scene/scene.h"
#include "support/sha256.h"
#include "tracer/isa.h"
#include "tracer/optics.h"
#include "tracer/render_band.h"
#include "tracer/render_band_fast.h"
#include "tracer/shade_batch.h"
#include "tracer/trace.h"

namespace {

using Native::Isa;

struct Form {
    const char* name;
    Isa isa;
    double bestSeconds = 1e300;     // wall clock
    double bestCpuSeconds = 1e300;  // processor time of the process (one thread renders)
    std::vector<unsigned char> pixels;
};

// The processor's tick counter: the time-stamp counter on x86-64, the virtual counter on
// aarch64, else 0 (the ticks column then reads 0).
std::uint64_t ticks() {
#if defined(__x86_64__)
    return __rdtsc();
#elif defined(__aarch64__)
    std::uint64_t count = 0;
    __asm__ volatile("mrs %0, cntvct_el0" : "=r"(count));
    return count;
#else
    return 0;
#endif
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The clock the calling thread's core runs at, estimated from a chain of dependent integer
// additions (one per cycle on every core this runs on) of about 20 ms; the highest of five
// tries, since time the processor spends elsewhere only lowers it. 0 when it cannot tell.
double coreClockHz() {
    constexpr std::int64_t kBlocks = 5'000'000;
    double best = 0.0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::uint64_t x = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < kBlocks; ++i) {
            // Eight additions, each waiting for the one before; the empty statements keep
            // the compiler from folding them.
            for (int k = 0; k < 8; ++k) {
                x += 1;
                __asm__ volatile("" : "+r"(x));
            }
        }
        const double seconds = secondsSince(start);
        if (x == 8 * static_cast<std::uint64_t>(kBlocks) && seconds > 0.0) {
            best = std::max(best, 8.0 * static_cast<double>(kBlocks) / seconds);
        }
    }
    return best;
}

// coreClockHz on processor cpu (of the first 64), from a thread of its own so that this one
// stays where it was; 0 when the system refuses the placement.
double coreClockOn(std::uint64_t cpu) {
    double clock = 0.0;
    std::thread measure([&] {
        if (cpu < 64 && Native::platform::pinCurrentThread(std::uint64_t{1} << cpu)) {
            clock = coreClockHz();
        }
    });
    measure.join();
    return clock;
}

// A figure measured on a wrong picture (or on a run that did not finish, which leaves one) is
// no measurement: the program says so and fails.
int wrongPicture() {
    std::fprintf(stderr, "compare_forms: a picture was wrong, so its figures are not valid\n");
    return 1;
}

// The score and busy seconds of one run of the driver on processors 0 .. workers-1.
double runScore(const Native::Scene& scene, std::int32_t workers, Native::RgbImage& image,
                double& seconds) {
    Native::BenchmarkSettings settings;
    settings.pauseMilliseconds = 0;
    for (std::int32_t i = 0; i < workers; ++i) {
        settings.affinityMasks.push_back(static_cast<std::uint64_t>(i));
    }
    Native::RunControl runControl;
    seconds = Native::runWorkers(image, scene, settings, runControl, nullptr);
    const double samples = static_cast<double>(settings.width) * settings.height *
                           settings.samplesPerAxis * settings.samplesPerAxis;
    return samples / seconds * 0.125;
}

// The shaded hits of a ray's tree, as trace makes them: one a surface hit, each with one
// shadow query per light.
std::uint64_t shadedHits(const Native::Scene& scene, const Native::Ray& ray, std::int32_t depth) {
    if (depth > scene.maxDepth) return 0;
    Native::Vec3 p, n;
    Native::Material m;
    if (!scene.intersect(ray, p, n, m)) return 0;
    return 1 + shadedHits(scene, Native::reflectedRay(ray.direction, n, p), depth + 1) +
           shadedHits(scene, Native::refractedRay(ray.direction, n, p, m.refractiveIndex),
                      depth + 1);
}

// Mode 3: the whole picture, one pinned worker, every vector form.
int wholePicture(const Native::Scene& scene, std::uint64_t cpu, std::int32_t rounds,
                 const std::vector<std::string>& forms, std::int32_t pauseMilliseconds) {
    const Native::BenchmarkSettings defaults;
    const std::int32_t n = defaults.samplesPerAxis;
    std::uint64_t hits = 0;
    for (std::int32_t sy = 0; sy < n * defaults.height; ++sy) {
        for (std::int32_t sx = 0; sx < n * defaults.width; ++sx) {
            hits += shadedHits(
                scene, Native::primaryRay(scene, sx, sy, n * defaults.width, n * defaults.height),
                0);
        }
    }
    const double pairs = static_cast<double>(hits) * static_cast<double>(scene.lights.size());
    std::printf(
        "whole picture: %llu shaded hits x %zu lights = %.4g hit-light pairs; one worker on "
        "processor %llu, pause %d ms after each row, best of %d\n",
        static_cast<unsigned long long>(hits), scene.lights.size(), pairs,
        static_cast<unsigned long long>(cpu), pauseMilliseconds, rounds);
    std::printf("  %-8s %10s %12s %14s %10s %16s   %s\n", "form", "busy s", "ns/pair", "ticks/pair",
                "core GHz", "cycles/iteration", "picture");
    const Isa before = Native::activeIsa();
    bool everyPicturePinned = true;
    for (const std::string& form : forms) {
        const char* name = form.c_str();
        Isa isa = Isa::scalar;
        if (!Native::parseIsa(name, isa) || !Native::setActiveIsa(isa)) {
            std::printf("  %-8s (this processor or build lacks it)\n", name);
            continue;
        }
        const double clock = coreClockOn(cpu);
        const double iterations = pairs / Native::isaForm(isa)->kernels->lanes;
        double best = 1e300;
        double bestTicksPerSecond = 0.0;
        bool picturePinned = true;
        for (std::int32_t round = 0; round < rounds; ++round) {
            Native::BenchmarkSettings settings;
            settings.pauseMilliseconds = pauseMilliseconds;
            settings.affinityMasks = {cpu};
            Native::RgbImage image;
            Native::RunControl runControl;
            const auto start = std::chrono::steady_clock::now();
            const std::uint64_t startTicks = ticks();
            const double busy = Native::runWorkers(image, scene, settings, runControl, nullptr);
            const double ticksPerSecond =
                static_cast<double>(ticks() - startTicks) / secondsSince(start);
            if (busy > 0.0 && busy < best) {
                best = busy;
                bestTicksPerSecond = ticksPerSecond;
            }
            picturePinned =
                picturePinned && quarn::support::sha256Hex(
                                     image.ptr(), static_cast<std::size_t>(image.byteSize())) ==
                                     Native::kReferencePictureSha256;
        }
        // Without a clock (the processor could not be placed on) the two columns say so
        // instead of showing 0.
        char clockText[32] = "-";
        char cyclesText[32] = "-";
        if (clock > 0.0) {
            std::snprintf(clockText, sizeof clockText, "%.2f", clock * 1e-9);
            std::snprintf(cyclesText, sizeof cyclesText, "%.1f", best * clock / iterations);
        }
        std::printf("  %-8s %10.3f %12.3f %14.2f %10s %16s   %s\n", name, best, best / pairs * 1e9,
                    best * bestTicksPerSecond / pairs, clockText, cyclesText,
                    picturePinned ? "pinned SHA-256" : "WRONG SHA-256");
        everyPicturePinned = everyPicturePinned && picturePinned;
    }
    Native::setActiveIsa(before);
    return everyPicturePinned ? 0 : wrongPicture();
}

// Mode 1: the middle rows on one core, the scalar twin against every vector form this
// processor has. True when every form wrote the twin's bytes.
bool oneCore(const Native::Scene& scene, const Native::BenchmarkSettings& settings,
             std::int32_t requestedRows, std::int32_t rounds) {
    const std::int32_t rows = std::min(requestedRows, settings.height);
    const std::int32_t firstRow = (settings.height - rows) / 2;
    const std::int32_t stride = 3 * settings.width;
    const double samples = static_cast<double>(rows) * settings.width * settings.samplesPerAxis *
                           settings.samplesPerAxis;

    std::vector<Form> forms;
    forms.push_back({"scalar twin", Isa::scalar, 1e300, 1e300, {}});
    for (const Isa isa : Native::kEveryIsa) {
        if (isa == Isa::scalar) continue;
        if (Native::isaSupported(isa)) {
            forms.push_back({Native::isaName(isa), isa, 1e300, 1e300, {}});
        } else {
            std::printf("(no %s: this processor lacks it)\n", Native::isaName(isa));
        }
    }
    for (Form& form : forms) form.pixels.assign(static_cast<std::size_t>(rows * stride), 0);

    std::printf("one core: rows %d to %d (%d rows, %.0f camera samples), best of %d rounds\n",
                firstRow, firstRow + rows - 1, rows, samples, rounds);
    for (std::int32_t round = 0; round < rounds; ++round) {
        for (Form& form : forms) {
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpuStart = std::clock();
            if (form.isa == Isa::scalar) {
                Native::renderBandScalar(scene, settings, form.pixels.data(), stride, firstRow,
                                         firstRow + rows);
            } else {
                Native::renderBandFast(form.isa, scene, settings, form.pixels.data(), stride,
                                       firstRow, firstRow + rows);
            }
            const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
            form.bestSeconds = std::min(form.bestSeconds, secondsSince(start));
            form.bestCpuSeconds = std::min(form.bestCpuSeconds, cpu);
        }
    }
    const Form& twin = forms.front();
    bool everyFormSame = true;
    std::printf("  %-12s %9s %12s %9s   %9s %12s %9s\n", "form", "wall s", "samples/s", "x twin",
                "cpu s", "samples/s", "x twin");
    for (const Form& form : forms) {
        std::printf("  %-12s %9.3f %12.0f %9.2f   %9.3f %12.0f %9.2f   %s\n", form.name,
                    form.bestSeconds, samples / form.bestSeconds,
                    twin.bestSeconds / form.bestSeconds, form.bestCpuSeconds,
                    samples / form.bestCpuSeconds, twin.bestCpuSeconds / form.bestCpuSeconds,
                    form.pixels == twin.pixels ? "same bytes" : "DIFFERENT BYTES");
        everyFormSame = everyFormSame && form.pixels == twin.pixels;
    }
    return everyFormSame;
}

// Mode 2: the driver's score with one worker and with one on each processor. True when
// every run left the pinned picture.
bool allCores(const Native::Scene& scene, std::int32_t rounds) {
    const auto processors =
        static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("all cores: the driver's score, form %s, no pause, best of %d runs\n",
                Native::isaName(Native::activeIsa()), rounds);
    Native::RgbImage image;
    double one = 0.0;
    double all = 0.0;
    double oneSeconds = 0.0;
    double allSeconds = 0.0;
    bool pinned = true;
    for (std::int32_t round = 0; round < rounds; ++round) {
        double seconds = 0.0;
        const double score1 = runScore(scene, 1, image, seconds);
        if (score1 > one) {
            one = score1;
            oneSeconds = seconds;
        }
        const double scoreN = runScore(scene, processors, image, seconds);
        if (scoreN > all) {
            all = scoreN;
            allSeconds = seconds;
        }
        pinned = pinned && quarn::support::sha256Hex(image.ptr(),
                                                     static_cast<std::size_t>(image.byteSize())) ==
                               Native::kReferencePictureSha256;
    }
    std::printf("  1 worker      score %10.1f  (slowest worker busy %.2f s)\n", one, oneSeconds);
    std::printf("  %2d workers    score %10.1f  (slowest worker busy %.2f s)\n", processors, all,
                allSeconds);
    std::printf("  scaling       %.3f of linear (%d x the one-worker score would be %.1f)\n",
                all / (processors * one), processors, processors * one);
    std::printf("  picture       %s\n", pinned ? "pinned SHA-256 every run" : "WRONG SHA-256");
    return pinned;
}

struct Options {
    std::int32_t rows = 16;
    std::int32_t rounds = 3;
    bool scaling = true;
    bool whole = false;
    std::uint64_t cpu = 0;
    std::int32_t pauseMilliseconds = 0;
    std::vector<std::string> forms;  // the vector forms --whole runs
};

// --forms: the vector forms named in a comma-separated list, each one of this build's. On a
// name that is none, says so and returns false.
bool parseForms(const char* program, const std::string& list, std::vector<std::string>& forms) {
    forms.clear();
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, end - start);
        Isa isa = Isa::scalar;
        if (!Native::parseIsa(name, isa) || isa == Isa::scalar) {
            std::fprintf(stderr, "%s: --forms: '%s' is no vector form of this build (%s)\n",
                         program, name.c_str(), Native::kIsaFormList.data());
            return false;
        }
        forms.push_back(name);
        start = end + 1;
    }
    return true;
}

// The options that take a value (the next argument); false from apply ends the parse, the
// message already given.
struct ValueOption {
    const char* name;
    bool (*apply)(Options& options, const char* program, const char* value);
};

const ValueOption kValueOptions[] = {
    {"--rows",
     [](Options& o, const char*, const char* value) {
         o.rows = std::max(1, std::atoi(value));
         return true;
     }},
    {"--rounds",
     [](Options& o, const char*, const char* value) {
         o.rounds = std::max(1, std::atoi(value));
         return true;
     }},
    {"--cpu",
     [](Options& o, const char* program, const char* value) {
         // The worker and the clock measurement are placed in the first processor group; a
         // number beyond it would be placed elsewhere under the same name.
         const std::uint32_t processors = Native::platform::activeProcessorCount(0);
         char* end = nullptr;
         const long cpu = std::strtol(value, &end, 10);
         if (end == value || *end != '\0' || cpu < 0 || cpu >= static_cast<long>(processors)) {
             std::fprintf(stderr, "%s: --cpu: '%s' is no processor of this machine (0 to %u)\n",
                          program, value, processors - 1);
             return false;
         }
         o.cpu = static_cast<std::uint64_t>(cpu);
         return true;
     }},
    {"--pause",
     [](Options& o, const char*, const char* value) {
         o.pauseMilliseconds = std::max(0, std::atoi(value));
         return true;
     }},
    {"--forms", [](Options& o, const char* program,
                   const char* value) { return parseForms(program, value, o.forms); }},
};

struct FlagOption {
    const char* name;
    bool Options::*member;
    bool value;
};

const FlagOption kFlagOptions[] = {
    {"--no-scaling", &Options::scaling, false},
    {"--whole", &Options::whole, true},
};

void printUsage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--rows N] [--rounds R] [--no-scaling]\n"
                 "       %s --whole [--cpu N] [--rounds R] [--forms NAME,...] [--pause MS]\n"
                 "the forms of this build: %s\n",
                 program, program, Native::kIsaFormList.data());
}

// Reads the command line into `options`; false (the message given) on anything it does not
// know, on an option missing its value, or on a bad value.
bool parseOptions(int argc, char** argv, Options& options) {
    for (const Native::IsaForm& form : Native::kIsaForms) {
        if (form.kernels != nullptr) options.forms.push_back(form.name);
    }
    for (int i = 1; i < argc; ++i) {
        const auto named = [&](const auto& option) {
            return std::strcmp(argv[i], option.name) == 0;
        };
        const auto* flag = std::find_if(std::begin(kFlagOptions), std::end(kFlagOptions), named);
        if (flag != std::end(kFlagOptions)) {
            options.*(flag->member) = flag->value;
            continue;
        }
        const auto* valued =
            std::find_if(std::begin(kValueOptions), std::end(kValueOptions), named);
        if (valued != std::end(kValueOptions) && i + 1 < argc) {
            if (!valued->apply(options, argv[0], argv[++i])) return false;
            continue;
        }
        printUsage(argv[0]);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) return 2;
    const Native::BenchmarkSettings settings;
    const Native::Scene scene(settings);
    if (options.whole) {
        return wholePicture(scene, options.cpu, options.rounds, options.forms,
                            options.pauseMilliseconds);
    }
    const bool everyFormSame = oneCore(scene, settings, options.rows, options.rounds);
    if (!options.scaling) return everyFormSame ? 0 : wrongPicture();
    const bool pinned = allCores(scene, options.rounds);
    return everyFormSame && pinned ? 0 : wrongPicture();
}
