#include <cstdint>
#include <memory>

#include "benchmark/quarn_benchmark.h"
#include "benchmark/vendor_check.h"
#include "driver/run_workers.h"
#include "platform/cpu_id.h"
#include "scene/scene.h"

namespace Native {

namespace {

// Holds a claimed run until Launch ends, however it ends.
class RunClaim {
public:
    explicit RunClaim(RunControl& runControl) : runControl_(runControl) {}
    RunClaim(const RunClaim&) = delete;
    RunClaim& operator=(const RunClaim&) = delete;
    ~RunClaim() { runControl_.releaseClaim(); }

private:
    RunControl& runControl_;
};

}  // namespace

float QuarnBenchmark::Launch() {
    if (vendorDigest(platform::cpuVendor()) != expectedVendorDigest) return -1.0f;

    std::unique_ptr<Scene> scene(new Scene(settings));
    // The test for a run in progress and the claim of this one are one locked step, so of
    // two Launch calls that begin together only one gets past here.
    if (!runControl->tryClaimRun()) return -1.0f;
    const RunClaim claim(*runControl);

    // Sized here, before any worker starts, so the workers only store into it.
    if (recordRowOwners) {
        rowOwners.assign(static_cast<std::size_t>(settings.height), -1);
        settings.rowOwners = rowOwners.data();
    } else {
        rowOwners.clear();
        settings.rowOwners = nullptr;
    }

    const double seconds = runWorkers(image, *scene, settings, *runControl, callback.load());
    scene.reset();
    // Also set when the run was given up early (a processor entry of no group, a failed
    // allocation), whose 0.0 seconds give no score.
    if (runControl->isStopRequested()) return -1.0f;

    const std::int32_t samples =
        settings.height * settings.width * settings.samplesPerAxis * settings.samplesPerAxis;
    const double score = 1.0 / (seconds / static_cast<double>(samples)) * 0.125;
    // The callback registered now, which need not be the one the run reported to.
    if (const EventCallbackFn now = callback.load()) now(PROGRESS_EVENT, 100, nullptr);
    return static_cast<float>(score);
}

}  // namespace Native
