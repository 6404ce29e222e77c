/*
 * Runs real threads through the platform layer's create-suspended, place, resume, wait and close
 * calls and compares what each thread recorded with what the calls promised. A test fills in the
 * inputs of a Probe, hands its address to a thread body, and reads the results back after a
 * successful wait. That wait is what makes the Probe's plain fields readable and lets it live on
 * the test's stack.
 */
#include "platform/threads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/linux/linux_system.h"

namespace Native::platform {
namespace {

using ::testing::ElementsAre;

// What a test thread saw of itself.
struct Probe {
    std::atomic<bool> ran{false};
    std::atomic<int> cpu{-1};
    std::vector<int> affinity;  // written by the thread before `ran`, read after it ended
    // Starts true so that probeThread runs straight through; a test that wants the thread held
    // stores false before resuming it.
    std::atomic<bool> release{true};
    std::atomic<bool> done{false};
    // Set only by code placed after endCurrentThread, so true means that call returned.
    std::atomic<bool> pastEnd{false};
    // Zero means no pinning. It is not atomic, so it has to be set before the thread is resumed.
    std::uint64_t pinMask = 0;
    // Stays -1 when no pin was tried, then 0 for refused or 1 for accepted.
    std::atomic<int> pinResult{-1};
};

std::uint32_t probeThread(void* argument) {
    Probe& probe = *static_cast<Probe*>(argument);
    // First thing: where does it run?
    probe.cpu = sched_getcpu();
    // Comes after the CPU reading and before the affinity reading, so `cpu` shows the placement
    // made from outside and `affinity` shows the effect of the pin.
    if (probe.pinMask) probe.pinResult = pinCurrentThread(probe.pinMask) ? 1 : 0;
    probe.affinity = linux_system::affinityOf(pthread_self());
    probe.ran = true;
    // Blocks only while the value is still false, so a release stored before the thread gets here
    // is not lost.
    probe.release.wait(false);
    probe.done = true;
    probe.done.notify_all();
    return 0;
}

// The CPUs this process may use, as group and mask of the platform layer.
struct Processor {
    int cpu;
    GroupAffinity affinity;
};

// Group and mask come from the position in the online list, not from the CPU number. With CPUs 0,
// 1 and 4 online, CPU 4 has position 2 and mask 4; position 70 would be group 1, bit 6.
std::vector<Processor> usableProcessors() {
    const std::vector<int> online = linux_system::onlineCpus();
    const std::vector<int> allowed = linux_system::affinityOf(pthread_self());
    std::vector<Processor> usable;
    for (std::size_t position = 0; position < online.size(); ++position) {
        // A CPU closed to this process is left out but still uses up its position, so the bits of
        // later CPUs do not shift.
        if (std::find(allowed.begin(), allowed.end(), online[position]) == allowed.end()) continue;
        Processor p{online[position], {}};
        p.affinity.group = static_cast<std::uint16_t>(position / 64);
        p.affinity.mask = std::uint64_t{1} << (position % 64);
        usable.push_back(p);
    }
    return usable;
}

TEST(LinuxThreads, SuspendedThreadRunsOnlyAfterResumeAndThenOnItsProcessor) {
    const std::vector<Processor> usable = usableProcessors();
    ASSERT_FALSE(usable.empty());
    // Where several processors are usable, taking the last one means a thread that simply ran on
    // the first would fail the test.
    const Processor target = usable.back();
    Probe probe;
    const ThreadHandle thread = beginThreadSuspended(&probeThread, &probe);
    ASSERT_NE(thread, nullptr);
    // Gives a thread that was wrongly started time to set `ran`.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(probe.ran) << "the thread ran before it was resumed";
    EXPECT_FALSE(waitForThread(thread, 0));
    EXPECT_TRUE(setThreadGroupAffinity(thread, target.affinity));
    resumeThread(thread);
    EXPECT_TRUE(waitForThread(thread, kWaitForever));
    closeThreadHandle(thread);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(probe.cpu, target.cpu) << "its first instruction ran elsewhere";
    EXPECT_THAT(probe.affinity, ElementsAre(target.cpu));
}

TEST(LinuxThreads, PlacementOnAProcessorThatDoesNotExistIsRefused) {
    Probe probe;
    const ThreadHandle thread = beginThreadSuspended(&probeThread, &probe);
    ASSERT_NE(thread, nullptr);
    GroupAffinity missing;
    // Groups count from 0, so the count itself is the first number without a group.
    missing.group = activeProcessorGroupCount();  // one past the last group
    missing.mask = 1;
    EXPECT_FALSE(setThreadGroupAffinity(thread, missing));
    // The group exists this time, but an empty mask names no processor in it.
    missing.group = 0;
    missing.mask = 0;
    EXPECT_FALSE(setThreadGroupAffinity(thread, missing));
    resumeThread(thread);
    EXPECT_TRUE(waitForThread(thread, kWaitForever))
        << "a refused placement leaves the thread able to run";
    closeThreadHandle(thread);
    EXPECT_TRUE(probe.ran);
}

TEST(LinuxThreads, WaitEndsWhenTheTimeRunsOutOrTheThreadEnds) {
    Probe probe;
    // Stored before the thread exists, so the thread is sure to block and the 20 ms wait has to
    // time out.
    probe.release = false;
    const ThreadHandle thread = beginThreadSuspended(&probeThread, &probe);
    ASSERT_NE(thread, nullptr);
    resumeThread(thread);
    EXPECT_FALSE(waitForThread(thread, 20)) << "the thread is still held";
    probe.release = true;
    probe.release.notify_all();
    EXPECT_TRUE(waitForThread(thread, kWaitForever));
    EXPECT_TRUE(waitForThread(thread, 0)) << "an ended thread stays ended";
    closeThreadHandle(thread);
}

TEST(LinuxThreads, ThreadWhoseHandleWasClosedRunsToItsEnd) {
    // Outlives the test: nothing can wait for the thread to let go of it.
    static Probe probe;
    probe.release = false;
    const ThreadHandle thread = beginThreadSuspended(&probeThread, &probe);
    ASSERT_NE(thread, nullptr);
    resumeThread(thread);
    closeThreadHandle(thread);
    probe.release = true;
    probe.release.notify_all();
    // With the handle closed, waitForThread is no longer possible, so the thread reports its end
    // through `done`.
    probe.done.wait(false);
    EXPECT_TRUE(probe.done);
}

TEST(LinuxThreads, ThreadClosedBeforeResumeNeverRuns) {
    Probe probe;
    const ThreadHandle thread = beginThreadSuspended(&probeThread, &probe);
    ASSERT_NE(thread, nullptr);
    closeThreadHandle(thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(probe.ran);
}

// Sits one call below the thread's entry function. Either assignment to `pastEnd`, here or in
// endingThread, would show that the thread went on.
void endFromDeepInside(Probe& probe) {
    endCurrentThread(0);
    probe.pastEnd = true;
}

std::uint32_t endingThread(void* argument) {
    Probe& probe = *static_cast<Probe*>(argument);
    probe.ran = true;
    endFromDeepInside(probe);
    probe.pastEnd = true;
    return 0;
}

TEST(LinuxThreads, EndCurrentThreadEndsItFromAnyDepth) {
    Probe probe;
    const ThreadHandle thread = beginThreadSuspended(&endingThread, &probe);
    ASSERT_NE(thread, nullptr);
    resumeThread(thread);
    EXPECT_TRUE(waitForThread(thread, kWaitForever));
    closeThreadHandle(thread);
    EXPECT_TRUE(probe.ran);
    EXPECT_FALSE(probe.pastEnd) << "code after endCurrentThread ran";
}

// Runs probeThread on `probe` to its end, placed at `placement` before it starts.
void runPlacedProbe(Probe& probe, const GroupAffinity& placement) {
    const ThreadHandle thread = beginThreadSuspended(&probeThread, &probe);
    // A failed ASSERT leaves only this helper; the calling test goes on and checks a Probe that
    // still holds its initial values.
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(setThreadGroupAffinity(thread, placement));
    resumeThread(thread);
    EXPECT_TRUE(waitForThread(thread, kWaitForever));
    closeThreadHandle(thread);
}

TEST(LinuxThreads, PinningStaysWithinTheThreadsGroup) {
    const std::vector<Processor> usable = usableProcessors();
    // A pin takes a mask without a group, so the second processor's mask means that processor only
    // if both share a group.
    if (usable.size() < 2 || usable[0].affinity.group != usable[1].affinity.group) {
        GTEST_SKIP() << "needs two usable processors in one group";
    }
    Probe probe;
    probe.pinMask = usable[1].affinity.mask;
    runPlacedProbe(probe, usable[0].affinity);
    EXPECT_EQ(probe.cpu, usable[0].cpu);
    EXPECT_EQ(probe.pinResult, 1);
    EXPECT_THAT(probe.affinity, ElementsAre(usable[1].cpu));

    const std::uint32_t size = activeProcessorCount(usable[0].affinity.group);
    // A full group of 64 has no spare bit, and shifting by 64 would be undefined. With 8
    // processors, bits 0 to 7 are valid and the refused mask is 1 << 8 = 256.
    if (size < 64) {
        Probe refused;
        refused.pinMask = std::uint64_t{1} << size;  // the processor after the group's last
        runPlacedProbe(refused, usable[0].affinity);
        EXPECT_EQ(refused.pinResult, 0);
        EXPECT_THAT(refused.affinity, ElementsAre(usable[0].cpu))
            << "a refused pin changes nothing";
    }
}

}  // namespace
}  // namespace Native::platform
