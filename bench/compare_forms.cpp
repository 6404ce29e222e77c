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
//   build/release/bench/compare_forms [--rows N] [--rounds R] [--no-scaling]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "benchmark/image.h"
#include "benchmark/run_control.h"
#include "driver/run_workers.h"
#include "scene/scene.h"
#include "support/sha256.h"
#include "tests/support/reference_picture.h"
#include "tracer/isa.h"
#include "tracer/render_band.h"
#include "tracer/render_band_fast.h"

namespace {

using Native::Isa;

struct Form {
    const char* name;
    Isa isa;
    double bestSeconds = 1e300;     // wall clock
    double bestCpuSeconds = 1e300;  // processor time of the process (one thread renders)
    std::vector<unsigned char> pixels;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

}  // namespace

int main(int argc, char** argv) {
    std::int32_t rows = 16;
    std::int32_t rounds = 3;
    bool scaling = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
            rows = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--no-scaling") == 0) {
            scaling = false;
        } else {
            std::fprintf(stderr, "usage: %s [--rows N] [--rounds R] [--no-scaling]\n", argv[0]);
            return 2;
        }
    }

    const Native::BenchmarkSettings settings;
    const Native::Scene scene(settings);
    rows = std::min(rows, settings.height);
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
    std::printf("  %-12s %9s %12s %9s   %9s %12s %9s\n", "form", "wall s", "samples/s", "x twin",
                "cpu s", "samples/s", "x twin");
    for (const Form& form : forms) {
        std::printf("  %-12s %9.3f %12.0f %9.2f   %9.3f %12.0f %9.2f   %s\n", form.name,
                    form.bestSeconds, samples / form.bestSeconds,
                    twin.bestSeconds / form.bestSeconds, form.bestCpuSeconds,
                    samples / form.bestCpuSeconds, twin.bestCpuSeconds / form.bestCpuSeconds,
                    form.pixels == twin.pixels ? "same bytes" : "DIFFERENT BYTES");
    }

    if (!scaling) return 0;
    const auto processors = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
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
        pinned = pinned && quarn::support::sha256Hex(image.ptr(), static_cast<std::size_t>(image.byteSize())) ==
                               quarn::support::kReferencePictureSha256;
    }
    std::printf("  1 worker      score %10.1f  (slowest worker busy %.2f s)\n", one, oneSeconds);
    std::printf("  %2d workers    score %10.1f  (slowest worker busy %.2f s)\n", processors, all,
                allSeconds);
    std::printf("  scaling       %.3f of linear (%d x the one-worker score would be %.1f)\n",
                all / (processors * one), processors, processors * one);
    std::printf("  picture       %s\n", pinned ? "pinned SHA-256 every run" : "WRONG SHA-256");
    return 0;
}
