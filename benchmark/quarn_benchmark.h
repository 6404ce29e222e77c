#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "benchmark/benchmark_base.h"
#include "benchmark/benchmark_settings.h"
#include "benchmark/image.h"
#include "benchmark/launch_record.h"
#include "benchmark/run_control.h"

namespace Native {

class Scene;
struct RunTally;

// The ray-tracing benchmark: owns its settings, its picture and its run state for its whole
// life. Any host thread may call IsRunning, Stop, SetCallback, SetAffinity and Affinity at any
// time; a run works from a copy of the settings taken when it begins. The object must not be
// destroyed while a call into it is in progress.
class QuarnBenchmark : public Benchmark {
   public:
    QuarnBenchmark();
    ~QuarnBenchmark() override;

    // Renders the picture with one worker per affinityMasks entry and returns the score,
    // or -1.0 when refused (other vendor, run in progress), stopped or given up. Blocks until
    // done.
    // Throws std::system_error, after the run has ended, when the system would not create the
    // thread of every worker, and rethrows what a callback threw on a worker thread.
    float Launch() override;
    // True from the moment the workers start until the driver has waited for them.
    bool IsRunning() override;
    // Ends a run early: workers finish the band in hand. Forgotten if no run has begun.
    void Stop() override;
    // Copies the processor list for the next run; a run in progress keeps its own.
    virtual void SetAffinity(const std::vector<std::uint64_t>& affinityMasks);
    // A copy of the processor list the next run will use.
    std::vector<std::uint64_t> Affinity() const;

    // Registers a handler that receives `user` with every event, in place of the callback
    // (null: none); SetCallback in turn drops the handler. Like SetCallback, safe during a
    // run, which keeps what it began with.
    void SetEventHandler(EventHandlerFn handler, void* user);
    void SetCallback(EventCallbackFn fn) override;

    // How the last Launch that has ended went, with its workers. Any thread.
    LaunchRecord LastLaunch() const;
    // Notes that the last Launch failed with an exception, which the host layer reports as
    // `status` (with the system's error code, when it has one).
    void NoteLaunchFailed(std::int32_t status, std::int32_t systemError,
                          const std::string& message);

    // Whether later runs note the worker slot that rendered each row (off by default). Call
    // between runs.
    void SetRecordRowOwners(bool on) { recordRowOwners.store(on); }
    // The pause after every row for later runs (a run keeps the one it began with); 50 ms
    // unless set. Larger than the settings can hold is taken as the largest. Any thread.
    void SetRowPause(std::uint32_t milliseconds);
    // The scene variant of later runs (a run keeps the one it began with): 0, the default, is
    // the fixed scene whose picture is pinned; any other number a scene derived from it. Any
    // thread.
    void SetSceneVariant(std::uint64_t variant);
    std::uint64_t SceneVariant() const;
    // Which worker slot renders each row in later runs (a run keeps the plan it began with):
    // `height` entries, each a slot of the processor list or -1 (the row is not rendered);
    // empty, the default, lets the workers take rows from one shared stack. Launch refuses a
    // plan that names a slot the processor list does not have; this throws, keeping the plan
    // it had, for one of another length or an entry below -1 (InvalidRunSettings both).
    // Any thread.
    void SetRowPlan(std::vector<std::int32_t> plan);
    // The tracer's form for later runs: `isa` (Isa's value) or -1, the default, the process's
    // form. Throws InvalidRunSettings, keeping the form, for one this build or processor
    // lacks. Any thread.
    void SetInstructionSet(std::int32_t isa);
    // The slot that rendered `row` in the last run, or -1: not recorded, not rendered (a
    // stopped run) or no such row. Between runs only.
    std::int32_t RowOwner(std::uint64_t row) const;
    // 1 when the worker of `slot` had a thread in the last run, 0 when it had none (the
    // system refused it, or the run ended before it was started), -1 for no such slot.
    std::int32_t WorkerStarted(std::uint64_t slot) const;
    // True on the thread inside this object's Launch and on its workers: a call from the
    // run's own callback.
    bool OnOwnRunThread() const { return RunThreadMark::onRunThread(runControl.get()); }

    // The settings as they stand; the processor list in them may change under a reader that
    // does not own the object: use Affinity() then.
    const BenchmarkSettings& getSettings() const { return settings; }
    const RgbImage& getImage() const { return image; }
    EventCallbackFn getCallback() const { return callback.load(); }

   protected:
    // Takes `chosen` as the settings instead of the defaults: for tests that need a smaller
    // picture. The product has no other way to set them; the public constructor comes here.
    explicit QuarnBenchmark(const BenchmarkSettings& chosen);

   private:
    BenchmarkSettings settingsForRun() const;
    // Where events go now: the handler when one is registered, else the callback.
    EventSink currentSink() const;
    void record(LaunchRecord launch);
    // Records a launch that failed before its workers ran: no workers (the host layer adds
    // the status and the message).
    void recordFailedStart();
    // The steps of Launch. Each of the first two records a failed start before it rethrows.
    // The run's copy of the settings and its scene.
    std::unique_ptr<Scene> prepareRun(BenchmarkSettings& run);
    // Sizes rowOwners for the run, or clears it, and points the run's settings at it.
    void prepareRowOwners(BenchmarkSettings& run);
    // The workers as the run left them.
    std::vector<WorkerRecord> workerRecords(const RunTally& tally, const BenchmarkSettings& run);

    mutable std::mutex settingsMutex;  // guards settings.affinityMasks, pauseMilliseconds and
                                       // sceneVariant
    BenchmarkSettings settings;
    RgbImage image;
    std::unique_ptr<RunControl> runControl;
    std::atomic<bool> recordRowOwners{false};
    std::vector<std::int32_t> rowOwners;  // sized by Launch before the workers start
    mutable std::mutex recordMutex;       // guards handler and lastLaunch
    EventSink handler;                    // its callback is never set: that is `callback`
    LaunchRecord lastLaunch;
};

}  // namespace Native
