#include "driver/run_workers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scene/scene.h"
#include "tests/testkit/event_log.h"
#include "tests/testkit/platform_override.h"
#include "tests/testkit/small_benchmark.h"
#include "tracer/render_band.h"

namespace Native {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testkit::Event;
using testkit::EventLog;
using testkit::pictureOf;
using testkit::PlatformOverride;
using testkit::referencePicture;

// The small picture with eight one-row bands: enough for every worker here to take several.
BenchmarkSettings eightBandSettings(std::vector<std::uint64_t> entries) {
    BenchmarkSettings settings = testkit::smallSettings(std::move(entries));
    settings.height = 8;
    return settings;
}

struct SmallRun {
    explicit SmallRun(std::vector<std::uint64_t> entries)
        : settings(eightBandSettings(std::move(entries))), scene(settings) {
        // The log is shared, so it is emptied here; building a second SmallRun would also drop the
        // events of the first.
        EventLog::clear();
    }
    double go(EventCallbackFn callback = &EventLog::record) {
        return runWorkers(image, scene, settings, control, callback);
    }
    // The settings must be declared before the scene: members are built in the order of
    // declaration, and the scene is built from the settings. Tests that change run.settings later
    // do so after the scene has been made.
    BenchmarkSettings settings;
    Scene scene;
    RgbImage image;
    RunControl control;
};

// Each wait is a pair of its time limit in milliseconds and whether the thread had ended. A thread
// must first be waited for with a limit of 5000, its last wait must have seen it end, and its
// handle must be closed once after that. The ASSERT guards front() and back(); it leaves this
// helper but not the calling test.
void expectEveryThreadWaitedForAndClosed() {
    for (const PlatformOverride::ThreadLife& life : PlatformOverride::state().threads) {
        EXPECT_EQ(life.closes, 1);
        EXPECT_TRUE(life.endedWhenClosed)
            << "a worker was still running when its handle was closed";
        ASSERT_FALSE(life.waits.empty());
        EXPECT_EQ(life.waits.front().first, 5000u);
        EXPECT_TRUE(life.waits.back().second);
    }
    EXPECT_EQ(PlatformOverride::liveRecords(), 0) << "a ThreadStart record was not released";
}

TEST(RunWorkers, RendersEveryBandOnceAndReportsEachSlot) {
    PlatformOverride platform;
    platform.recordPlacements();
    SmallRun run({0, 1, 0});  // the same processor twice: two workers there
    const double seconds = run.go();

    EXPECT_GT(seconds, 0.0);
    EXPECT_EQ(seconds, run.control.maxBusySeconds());
    EXPECT_FALSE(run.control.isRunning());
    EXPECT_EQ(run.control.getCompletedItems(), 8);
    EXPECT_EQ(run.control.getTotalItems(), 8);
    int workloads = 0;
    for (int i = 0; i < 3; ++i) workloads += run.control.threadCompletedWorkloads(i);
    EXPECT_EQ(workloads, 8);
    EXPECT_EQ(pictureOf(run.image), referencePicture(run.settings));

    ASSERT_EQ(PlatformOverride::state().placements.size(), 3u);
    const std::uint64_t masks[] = {0x1, 0x2, 0x1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PlatformOverride::state().placements[i].mask, masks[i]);
        EXPECT_EQ(PlatformOverride::state().placements[i].group, 0);
    }
    expectEveryThreadWaitedForAndClosed();

    // One event per band, each sent by the worker that finished it. The count is read under
    // callbackLock, so a later event may already hold another worker's band: the percentages
    // never go back, and the last one is 100.
    const std::vector<int> progress = EventLog::progress();
    ASSERT_EQ(progress.size(), 8u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "progress went back";
    EXPECT_GE(progress.front(), 12) << "1 of 8 bands, truncated, at least";
    EXPECT_EQ(progress.back(), 100);
    const std::vector<std::string> lines = EventLog::lines();
    ASSERT_EQ(lines.size(), 7u);
    for (int i = 0; i < 3; ++i) {
        // Patterns that POSIX and GoogleTest's own regular expressions (Windows) both read.
        EXPECT_THAT(lines[i], MatchesRegex("Thread " + std::to_string(i) +
                                           " seconds .+ completed workloads: ."));
    }
    EXPECT_THAT(lines[3], StartsWith("Total: "));
    EXPECT_THAT(lines[4], StartsWith("Min: "));
    EXPECT_THAT(lines[5], StartsWith("Max: "));
    EXPECT_THAT(lines[6], StartsWith("Mean: "));
    const std::vector<Event> events = EventLog::all();
    EXPECT_EQ(events.back().type, LOG_MESSAGE) << "the report comes after every progress event";
}

TEST(RunWorkers, NotesTheSlotThatRenderedEachRowOnlyWhenAskedTo) {
    // One row per band gives 8 even bands; three rows per band cut the 8 rows into 3, 3 and 2, so
    // the short last band is covered too.
    for (const int rowsPerBand : {1, 3}) {
        SmallRun run({0, 1, 0});
        run.settings.rowsPerWorkItem = rowsPerBand;
        // The array starts at -1 so that a row nobody noted shows up below. The settings hold a
        // bare pointer to it, so it has to outlive the run.
        std::vector<std::int32_t> owners(static_cast<std::size_t>(run.settings.height), -1);
        run.settings.rowOwners = owners.data();
        run.go(nullptr);
        std::vector<int> rowsPerSlot(3, 0);
        for (int row = 0; row < run.settings.height; ++row) {
            const std::int32_t slot = owners[static_cast<std::size_t>(row)];
            ASSERT_GE(slot, 0) << "row " << row << " has no owner";
            ASSERT_LT(slot, 3);
            ++rowsPerSlot[static_cast<std::size_t>(slot)];
            // A band's rows all belong to the worker that rendered the band.
            EXPECT_EQ(slot, owners[static_cast<std::size_t>(row - row % rowsPerBand)]);
        }
        for (int i = 0; i < 3; ++i) {
            const int bands = run.control.threadCompletedWorkloads(i);
            // The last band may be short, which makes the row count a range: a slot with 2 bands
            // of three rows has 6 rows, or 5 if one of them is the last band, and never fewer than
            // (2 - 1) * 3.
            EXPECT_GE(rowsPerSlot[static_cast<std::size_t>(i)], (bands - 1) * rowsPerBand);
            EXPECT_LE(rowsPerSlot[static_cast<std::size_t>(i)], bands * rowsPerBand);
        }
        EXPECT_EQ(pictureOf(run.image), referencePicture(run.settings));
    }
}

// A planned run: the rows the plan gives a slot are rendered by that slot, a row planned
// for -1 keeps the pixels it had, and the progress counts the planned bands alone.
TEST(RunWorkers, APlanPutsEveryBandOnItsSlotAndLeavesRowsOfNobodyAlone) {
    const std::vector<std::int32_t> plan = {2, 0, 1, -1, 2, 2, 0, 1};
    struct Case {
        std::int32_t rowsPerBand;
        int bands;  // planned bands: the first row of each names its slot
    };
    for (const Case c : {Case{1, 7}, Case{3, 2}}) {
        SCOPED_TRACE("rows per band " + std::to_string(c.rowsPerBand));
        SmallRun run({0, 1, 0});
        run.settings.rowsPerWorkItem = c.rowsPerBand;
        const std::vector<unsigned char> reference = referencePicture(run.settings);
        run.go(nullptr);  // the whole picture first
        const std::size_t rowBytes = static_cast<std::size_t>(run.settings.width) * 3;
        std::memset(run.image.ptr(), 0x5A, run.image.byteSize());
        std::vector<std::int32_t> owners(plan.size(), -1);
        run.settings.rowOwners = owners.data();
        run.settings.rowPlan = plan;
        EventLog::clear();
        run.go();
        EXPECT_EQ(run.control.getTotalItems(), c.bands);
        EXPECT_EQ(run.control.getCompletedItems(), c.bands);
        const std::vector<int> progress = EventLog::progress();
        ASSERT_EQ(progress.size(), static_cast<std::size_t>(c.bands));
        EXPECT_EQ(progress.back(), 100);
        const std::vector<unsigned char> picture = pictureOf(run.image);
        for (std::size_t row = 0; row < plan.size(); ++row) {
            const std::size_t first = row - row % static_cast<std::size_t>(c.rowsPerBand);
            const std::int32_t slot = plan[first];
            EXPECT_EQ(owners[row], slot) << "row " << row;
            const auto begin = picture.begin() + static_cast<std::ptrdiff_t>(row * rowBytes);
            const std::vector<unsigned char> bytes(begin,
                                                   begin + static_cast<std::ptrdiff_t>(rowBytes));
            const auto wanted = reference.begin() + static_cast<std::ptrdiff_t>(row * rowBytes);
            if (slot >= 0) {
                EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), wanted)) << "row " << row;
            } else {
                EXPECT_EQ(bytes, std::vector<unsigned char>(rowBytes, 0x5A)) << "row " << row;
            }
        }
        int workloads = 0;
        for (int i = 0; i < 3; ++i) workloads += run.control.threadCompletedWorkloads(i);
        EXPECT_EQ(workloads, c.bands);
    }
}

// The rows planned for a worker the system would not start stay unrendered, and the run
// ends without waiting for them.
TEST(RunWorkers, RowsPlannedForAWorkerThatCouldNotStartStayUnrendered) {
    PlatformOverride platform;
    platform.failThreadCreation({false, true, false});
    SmallRun run({0, 1, 2});
    std::vector<std::int32_t> owners(8, -1);
    run.settings.rowOwners = owners.data();
    run.settings.rowPlan = {1, 0, 1, 2, 1, 0, 2, 1};
    RunTally tally;
    runWorkers(run.image, run.scene, run.settings, run.control, &EventLog::record, &tally);
    EXPECT_EQ(tally.notStarted, 1);
    EXPECT_EQ(run.control.getTotalItems(), 4);
    EXPECT_EQ(run.control.getCompletedItems(), 4);
    EXPECT_THAT(owners, ElementsAre(-1, 0, -1, 2, -1, 0, 2, -1));
    EXPECT_EQ(EventLog::progress().back(), 100);
    expectEveryThreadWaitedForAndClosed();
}

TEST(RunWorkers, WithoutCallbackSendsNothingAndRendersTheSamePicture) {
    SmallRun run({2, 3});
    const double seconds = run.go(nullptr);
    EXPECT_GT(seconds, 0.0);
    // Neither progress nor the closing report is sent when the callback is null.
    EXPECT_TRUE(EventLog::all().empty());
    EXPECT_EQ(pictureOf(run.image), referencePicture(run.settings));
}

TEST(RunWorkers, StopBeforeTheRunIsForgotten) {
    SmallRun run({0, 1});
    // The start of a run clears the stop flag, so an early request is lost and all 8 bands are
    // rendered. A caller that wants to stop a run has to wait until it is running.
    run.control.requestStop();
    run.go();
    EXPECT_FALSE(run.control.isStopRequested());
    EXPECT_EQ(run.control.getCompletedItems(), 8);
}

TEST(RunWorkers, PlacesEntriesAcrossTwoGroups) {
    PlatformOverride platform;
    platform.topology({40, 24});
    SmallRun run({5, 45, 63});
    run.go();
    EXPECT_EQ(run.control.getCompletedItems(), 8);
    // The group sizes are asked for once per run, not once per entry: three workers, but a single
    // round of four queries.
    EXPECT_THAT(PlatformOverride::state().countQueries, ElementsAre(0, 1, 2, 3));
    const std::vector<platform::GroupAffinity>& placed = PlatformOverride::state().placements;
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].group, 0);
    EXPECT_EQ(placed[0].mask, 0x20u);
    EXPECT_EQ(placed[1].group, 1);
    EXPECT_EQ(placed[1].mask, 0x20u);
    // Entry 63 is past the 40 processors of group 0, so it becomes bit 63 - 40 = 23 of group 1.
    EXPECT_EQ(placed[2].group, 1);
    EXPECT_EQ(placed[2].mask, std::uint64_t{1} << 23);
    for (const platform::GroupAffinity& affinity : placed) {
        EXPECT_EQ(affinity.reserved[0] | affinity.reserved[1] | affinity.reserved[2], 0);
    }
}

// The early ends: the message (if any) and 0.0 as before, but the workers already started are
// stopped and waited for and the run is ended, so nothing outlives the scene and the next
// run is not refused.
TEST(RunWorkers, EntryOfNoGroupEndsTheRunAfterStoppingTheStartedWorkers) {
    struct Case {
        std::uint64_t entry;
        const char* message;
    };
    // The message names what is left of the entry after both groups, 70 - 64 = 6 and 64 - 64 = 0,
    // and not the entry itself.
    for (const Case& c : {Case{70, "Core index 6 resolved to invalid group index 4"},
                          Case{64, "Core index 0 resolved to invalid group index 4"}}) {
        SCOPED_TRACE(c.entry);
        PlatformOverride platform;
        platform.topology({40, 24});
        SmallRun run({5, 45, c.entry, 6});
        run.settings.pauseMilliseconds = 20;  // keeps the two started workers busy for a while
        EXPECT_EQ(run.go(), 0.0);
        EXPECT_THAT(EventLog::lines(), ElementsAre(c.message)) << "the message and no report";
        // Entries 5 and 45 were started before the bad one; entry 6 behind it is valid but is not
        // reached.
        EXPECT_EQ(PlatformOverride::state().threads.size(), 2u) << "no thread after the bad entry";
        // Two records for two threads: the bad entry is found before a record is allocated for it.
        EXPECT_EQ(PlatformOverride::state().allocations, 2u);
        EXPECT_FALSE(run.control.isRunning());
        // This stop was requested by runWorkers itself to end the two workers. The flag stays up
        // after the run, and the next start clears it.
        EXPECT_TRUE(run.control.isStopRequested());
        expectEveryThreadWaitedForAndClosed();
    }
}

TEST(RunWorkers, FailedThreadStartAllocationEndsTheRunSilently) {
    PlatformOverride platform;
    // The index counts from 0, so slot 0 gets its record and its thread, and the failure comes at
    // slot 1.
    platform.failAllocation(1);
    SmallRun run({0, 1, 2});
    EXPECT_EQ(run.go(), 0.0);
    // There is no message and no report. Progress events from the one started worker are not among
    // these lines, so they may still have been sent.
    EXPECT_TRUE(EventLog::lines().empty());
    EXPECT_EQ(PlatformOverride::state().threads.size(), 1u);
    EXPECT_FALSE(run.control.isRunning());
    EXPECT_TRUE(run.control.isStopRequested());
    expectEveryThreadWaitedForAndClosed();
}

TEST(RunWorkers, SlotWhoseThreadCouldNotBeCreatedIsReportedWithZerosAndCounted) {
    PlatformOverride platform;
    // The list goes by the order of creation, so slots 1 and 3 get no thread and slots 0 and 2 do
    // all the work.
    platform.failThreadCreation({false, true, false, true});
    SmallRun run({0, 1, 2, 3});
    RunTally tally;
    // go() has no tally argument, so runWorkers is called directly here.
    EXPECT_GT(
        runWorkers(run.image, run.scene, run.settings, run.control, &EventLog::record, &tally),
        0.0);
    EXPECT_EQ(run.control.getCompletedItems(), 8);
    const std::vector<std::string> lines = EventLog::lines();
    // All 4 slots keep their line, started or not, and the 4 summary lines follow; Min is
    // therefore at index 5. It is 0 because a slot without a thread counts with no busy time.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "Thread 1 seconds 0 completed workloads: 0");
    EXPECT_EQ(lines[5], "Min: 0");
    EXPECT_EQ(run.control.threadCompletedWorkloads(0) + run.control.threadCompletedWorkloads(2), 8);
    // The tally holds the number of failed slots, an error code, and the first and last slot
    // concerned. First and last do not bound an unbroken range: slot 2 lies between them and did
    // start.
    EXPECT_EQ(tally.notStarted, 2);
    EXPECT_EQ(tally.startError, EAGAIN);
    EXPECT_EQ(tally.firstNotStarted, 1);
    EXPECT_EQ(tally.lastNotStarted, 3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run.control.threadStarted(i), i % 2 == 0) << "slot " << i;
    expectEveryThreadWaitedForAndClosed();
}

// Nobody would ever render the work: the run ends at once, without a stop, and reports.
TEST(RunWorkers, WhenNoThreadCanBeCreatedTheRunEndsWithoutWaitingForAStop) {
    PlatformOverride platform;
    // The second argument makes every creation fail, whatever the list says.
    platform.failThreadCreation({}, true);
    SmallRun run({0, 1, 2});
    RunTally tally;
    EXPECT_EQ(
        runWorkers(run.image, run.scene, run.settings, run.control, &EventLog::record, &tally),
        0.0);
    EXPECT_EQ(tally.notStarted, 3);
    EXPECT_FALSE(run.control.isRunning());
    // The run has to end by itself here, unlike a run with no processors at all, which goes on
    // until a stop is requested.
    EXPECT_FALSE(run.control.isStopRequested());
    EXPECT_EQ(run.control.getCompletedItems(), 0);
    EXPECT_EQ(EventLog::lines().size(), 7u);
    EXPECT_EQ(PlatformOverride::liveRecords(), 0) << "a ThreadStart record was not released";
}

// Stops the run at its first progress event and notes how many bands were finished then.
struct StopAndCount {
    static inline std::atomic<RunControl*> target{nullptr};
    static inline std::atomic<std::int32_t> completedAtStop{-1};

    static void event(std::int32_t type, std::int32_t param1, const char* param2) {
        EventLog::record(type, param1, param2);
        if (type != PROGRESS_EVENT) return;
        // exchange hands the target to the first progress event and leaves null for the rest, so
        // the stop is requested once and the count is not overwritten later.
        if (RunControl* taken = target.exchange(nullptr)) {
            taken->requestStop();
            // The count must be read after the stop request. Read before it, bands finished in
            // between would break the bound the test sets.
            completedAtStop = taken->getCompletedItems();
        }
    }
};

TEST(RunWorkers, StopWhileWorkersRenderEndsTheRunAfterTheBandsInHand) {
    SmallRun run({0, 1});
    StopAndCount::target = &run.control;
    StopAndCount::completedAtStop = -1;
    run.go(&StopAndCount::event);
    EXPECT_TRUE(run.control.isStopRequested());
    EXPECT_FALSE(run.control.isRunning());
    // After the stop each worker finishes at most the band it holds, and reports it.
    const std::int32_t atStop = StopAndCount::completedAtStop;
    ASSERT_GE(atStop, 1);
    EXPECT_LE(run.control.getCompletedItems(), atStop + 1);
    EXPECT_EQ(EventLog::progress().size(),
              static_cast<std::size_t>(run.control.getCompletedItems()))
        << "a band counted without its progress event";
    EXPECT_EQ(run.control.threadCompletedWorkloads(0) + run.control.threadCompletedWorkloads(1),
              run.control.getCompletedItems());
    EXPECT_EQ(EventLog::lines().size(), 6u) << "the report is sent after a stop too";
}

// A clock that counts its readings: the run control reads it once when a worker begins a band
// and once when it ends one, so a test can tell when a worker has begun.
struct CountingClock {
    static inline std::atomic<int> readings{0};
    static std::int64_t now() {
        ++readings;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Two workers. The first progress event of the run holds the callback until the other worker
// has begun a band (its clock reading), then does `atFirst`. That worker is then inside its
// band: rendering, or done and waiting for callbackLock.
struct HoldFirstProgress {
    static inline std::atomic<bool> armed{false};
    static inline std::atomic<bool> sawOtherBegin{false};
    static inline std::atomic<int> inside{0};
    static inline std::atomic<bool> overlapped{false};
    static inline std::function<void()> atFirst;

    static void event(std::int32_t type, std::int32_t param1, const char* param2) {
        if (inside.fetch_add(1) != 0) overlapped = true;
        EventLog::record(type, param1, param2);
        if (type == PROGRESS_EVENT && armed.exchange(false)) {
            // One reading is this worker's own beginning; a second is the other's.
            sawOtherBegin = waitFor([] { return CountingClock::readings.load() >= 2; });
            atFirst();
        }
        inside.fetch_sub(1);
    }
    static void arm(std::function<void()> action) {
        CountingClock::readings = 0;
        sawOtherBegin = false;
        overlapped = false;
        atFirst = std::move(action);
        armed = true;
    }
};

struct CountedRun {
    CountedRun()
        : settings(eightBandSettings({0, 1})), scene(settings), control(&CountingClock::now) {
        EventLog::clear();
    }
    double go() { return runWorkers(image, scene, settings, control, &HoldFirstProgress::event); }
    BenchmarkSettings settings;
    Scene scene;
    RgbImage image;
    RunControl control;
};

// The other worker's band ends only after its own progress event, which waits for the held
// callback: the wait is part of its busy time, as the callback's time is part of the holder's.
TEST(RunWorkers, AWorkersWaitForTheCallbackAndTheCallbackItselfAreBusyTime) {
    constexpr auto kHold = std::chrono::milliseconds(300);
    CountedRun run;
    HoldFirstProgress::arm([kHold] { std::this_thread::sleep_for(kHold); });
    run.go();
    ASSERT_TRUE(HoldFirstProgress::sawOtherBegin) << "the second worker never began a band";
    EXPECT_FALSE(HoldFirstProgress::overlapped) << "two workers were inside the callback at once";
    EXPECT_EQ(EventLog::progress().size(), 8u);
    const auto held = std::chrono::duration_cast<std::chrono::nanoseconds>(kHold).count();
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(run.control.threadBusyNs(i), held)
            << "worker " << i << ": the callback or the wait for it is missing from busy time";
    }
}

// A stop that comes while a worker renders: it finishes the band, counts it and sends its
// progress event, then takes nothing more.
TEST(RunWorkers, AWorkerRenderingWhenTheStopComesStillReportsItsBand) {
    CountedRun run;
    HoldFirstProgress::arm([&run] { run.control.requestStop(); });
    run.go();
    ASSERT_TRUE(HoldFirstProgress::sawOtherBegin) << "the second worker never began a band";
    EXPECT_TRUE(run.control.isStopRequested());
    EXPECT_EQ(run.control.getCompletedItems(), 2)
        << "one band each, the second finished after the stop";
    EXPECT_EQ(run.control.threadCompletedWorkloads(0), 1);
    EXPECT_EQ(run.control.threadCompletedWorkloads(1), 1);
    // The first event may already count the other band (the count is read when it is sent).
    const std::vector<int> progress = EventLog::progress();
    ASSERT_EQ(progress.size(), 2u) << "the band finished after the stop was not reported";
    EXPECT_EQ(progress.back(), 25);
    EXPECT_EQ(EventLog::lines().size(), 6u) << "the report is sent after a stop too";
}

TEST(RunWorkers, WithoutProcessorsTheRunWaitsForStop) {
    SmallRun run({});
    std::atomic<bool> sawRunning{false};
    // The stop has to wait until the run is running. A request made earlier would be cleared by
    // the start, and with no worker to finish the work go() would then never return.
    std::thread stopper([&] {
        while (!run.control.isRunning()) std::this_thread::yield();
        sawRunning = true;
        run.control.requestStop();
    });
    EXPECT_EQ(run.go(), 0.0);
    // The thread refers to locals of this test, so it must be joined before they go out of scope.
    stopper.join();
    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(run.control.getCompletedItems(), 0);
    const std::vector<std::string> lines = EventLog::lines();
    // Without slots only the summary is left, with Min at its starting value and the mean as 0 /
    // 0.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Total: 0");
    EXPECT_EQ(lines[1], "Min: 99999");
    EXPECT_EQ(lines[2], "Max: 0");
    EXPECT_THAT(lines[3], MatchesRegex("Mean: -?nan"));
}

TEST(RunWorkers, WorkerStillRunningAfterItsTimedWaitIsWaitedForUntilItEnds) {
    PlatformOverride platform;
    // Waits with a limit of 5000 ms are made to report that the time ran out, so the test need not
    // keep a worker busy that long.
    platform.timeOutWaitsOf(5000);
    SmallRun run({0, 1});
    run.go();
    ASSERT_EQ(PlatformOverride::state().threads.size(), 2u);
    for (const PlatformOverride::ThreadLife& life : PlatformOverride::state().threads) {
        // After the timed wait fails, a second one without limit must follow. Closing the handle
        // and returning after the first would let a worker go on using the scene and the image
        // after their owner is gone.
        ASSERT_EQ(life.waits.size(), 2u);
        EXPECT_EQ(life.waits[0], std::make_pair(5000u, false));
        EXPECT_EQ(life.waits[1], std::make_pair(platform::kWaitForever, true));
    }
    expectEveryThreadWaitedForAndClosed();
}

TEST(RunWorkers, WithoutRowsThereIsNoWork) {
    for (std::int32_t height : {0}) {
        SmallRun run({0, 1});
        // The height is set to 0 after the scene was built, so the scene is an ordinary one and
        // only the work to share out is empty.
        run.settings.height = height;
        EXPECT_EQ(run.go(), 0.0);
        // With no bands the run must end by itself instead of waiting for a stop. The two slots
        // still get their report lines, 2 + 4 = 6 in all.
        EXPECT_EQ(run.control.getTotalItems(), 0);
        EXPECT_TRUE(EventLog::progress().empty());
        EXPECT_EQ(EventLog::lines().size(), 6u);
    }
}

}  // namespace
}  // namespace Native
