#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "benchmark/benchmark.h"
#include "benchmark/benchmark_settings.h"
#include "benchmark/image.h"
#include "benchmark/run_control.h"

namespace Native {

// The ray-tracing benchmark: owns its settings, its picture and its run state for its whole
// life. Any host thread may call IsRunning and Stop at any time; SetCallback and SetAffinity
// take no lock and are meant for the idle state. The object must not be destroyed while a
// call into it is in progress.
class QuarnBenchmark : public Benchmark {
public:
    QuarnBenchmark();
    ~QuarnBenchmark() override;

    // Renders the picture with one worker per affinityMasks entry and returns the score,
    // or -1.0 when refused (other vendor, run in progress) or stopped. Blocks until done.
    float Launch() override;
    // True from the moment the workers start until the driver has waited for them.
    bool IsRunning() override;
    // Ends a run early: workers finish the band in hand. Forgotten if no run has begun.
    void Stop() override;
    // Copies the processor list for the next run.
    virtual void SetAffinity(const std::vector<std::uint64_t>& affinityMasks);

    // Whether later runs note the worker slot that rendered each row (off by default). Call
    // between runs.
    void SetRecordRowOwners(bool on) { recordRowOwners = on; }
    // The slot that rendered `row` in the last run, or -1: not recorded, not rendered (a
    // stopped run) or no such row. Between runs only.
    std::int32_t RowOwner(std::uint64_t row) const;

    const BenchmarkSettings& getSettings() const { return settings; }
    const RgbImage& getImage() const { return image; }
    EventCallbackFn getCallback() const { return callback.load(); }

protected:
    // Takes `chosen` as the settings instead of the defaults: for tests that need a smaller
    // picture. The product has no other way to set them; the public constructor comes here.
    explicit QuarnBenchmark(const BenchmarkSettings& chosen);

private:
    BenchmarkSettings settings;
    RgbImage image;
    std::unique_ptr<RunControl> runControl;
    bool recordRowOwners = false;
    std::vector<std::int32_t> rowOwners;  // sized by Launch before the workers start
};

}  // namespace Native
