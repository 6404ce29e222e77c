// The Win32 backend against the real system (under Wine on the build machines): what the
// run driver relies on from each call. Machines with several processor groups or refusing
// placements the driver asks for are covered by the driver's tests through replaced
// backend entries.
#include "platform/win32/win32_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"

namespace {

using namespace Native::platform;
namespace win32_system = Native::platform::win32_system;

// The Windows backend's own calls, as it fills them into the table (no test replaces any).
const Backend& win32() { return systemBackend(); }

std::uint32_t groupZeroProcessors() { return win32().activeProcessorCount(0); }

// The processors of group 0 this process may run on, in order: a job object, `taskset` under
// Wine or a container may leave some out, and a thread is never seen running there.
std::vector<std::uint32_t> allowedGroupZeroProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    std::vector<std::uint32_t> allowed;
    const std::uint32_t processors = groupZeroProcessors();
    const bool known = GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0;
    for (std::uint32_t processor = 0; processor < processors && processor < 64; ++processor) {
        if (!known || (process >> processor & 1u) != 0) allowed.push_back(processor);
    }
    return allowed;
}

// What a test thread saw of itself once it ran.
struct Observed {
    std::atomic<bool> ran{false};
    std::uint64_t mask = 0;
    std::uint16_t group = 0xFFFF;
    std::uint32_t processor = 0xFFFFFFFF;
    std::uint64_t pinMask = 0;  // when non-zero, the thread pins itself to it first
    bool pinned = false;
};

void observeSelf(Observed& observed) {
    GROUP_AFFINITY affinity{};
    GetThreadGroupAffinity(GetCurrentThread(), &affinity);
    observed.mask = affinity.Mask;
    observed.group = affinity.Group;
    PROCESSOR_NUMBER number{};
    GetCurrentProcessorNumberEx(&number);
    observed.processor = number.Number;
}

std::uint32_t observeAndReturn(void* argument) {
    auto& observed = *static_cast<Observed*>(argument);
    if (observed.pinMask != 0) observed.pinned = win32().pinCurrentThread(observed.pinMask);
    observeSelf(observed);
    observed.ran = true;
    return 0;
}

// Returns once started, then blocks until the event is set.
struct Gate {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> passed{false};
    ~Gate() { CloseHandle(event); }
};

std::uint32_t waitAtGate(void* argument) {
    auto& gate = *static_cast<Gate*>(argument);
    WaitForSingleObject(gate.event, INFINITE);
    gate.passed = true;
    return 0;
}

std::uint32_t endWithExitCode(void* argument) {
    auto& reachedEnd = *static_cast<std::atomic<int>*>(argument);
    reachedEnd = 1;
    win32().endCurrentThread(42);
    return 7;  // not reached: the test sees 42, or this
}

bool handleIsOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

// Waits without a fixed time budget being part of what is tested: long enough for any
// loaded machine, and failing instead of hanging.
template <typename Condition>
bool eventually(Condition condition) {
    for (int attempt = 0; attempt < 20000; ++attempt) {
        if (condition()) return true;
        Sleep(1);
    }
    return condition();
}

// --- processor groups ---------------------------------------------------------------

TEST(Win32Processors, GroupsAddUpToEveryActiveProcessorAndMissingGroupsAreEmpty) {
    const std::uint16_t groups = win32().activeProcessorGroupCount();
    ASSERT_GE(groups, 1u);
    std::uint32_t total = 0;
    for (std::uint16_t group = 0; group < groups; ++group) {
        const std::uint32_t count = win32().activeProcessorCount(group);
        EXPECT_GE(count, 1u) << "group " << group;
        EXPECT_LE(count, 64u) << "group " << group;
        total += count;
    }
    EXPECT_EQ(total, GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
    // The driver asks for groups 0 to 3 whatever the machine has.
    for (std::uint16_t group = groups; group < 4 || group < groups + 2; ++group) {
        EXPECT_EQ(win32().activeProcessorCount(group), 0u)
            << "group " << group << " does not exist";
    }
}

// --- thread creation and placement -----------------------------------------------------

TEST(Win32Threads, SuspendedThreadIsPlacedBeforeItRunsAndRunsOnlyThere) {
    const std::vector<std::uint32_t> allowed = allowedGroupZeroProcessors();
    ASSERT_GE(allowed.size(), 1u);
    for (const std::uint32_t processor : allowed) {
        SCOPED_TRACE("processor " + std::to_string(processor));
        Observed observed;
        const ThreadHandle thread = win32().beginThreadSuspended(&observeAndReturn, &observed);
        ASSERT_NE(thread, nullptr);
        const HANDLE handle = static_cast<HANDLE>(thread);

        // Created suspended: one suspension to undo, and nothing of it has run.
        EXPECT_EQ(SuspendThread(handle), 1u);
        EXPECT_EQ(ResumeThread(handle), 2u);
        Sleep(20);
        EXPECT_FALSE(observed.ran) << "the thread ran before it was resumed";

        const std::uint64_t mask = std::uint64_t{1} << processor;
        EXPECT_TRUE(win32().setThreadGroupAffinity(thread, GroupAffinity{mask, 0, {0, 0, 0}}));
        GROUP_AFFINITY placed{};
        ASSERT_TRUE(GetThreadGroupAffinity(handle, &placed));
        EXPECT_EQ(placed.Mask, mask);
        EXPECT_EQ(placed.Group, 0u);
        EXPECT_FALSE(observed.ran);

        win32().resumeThread(thread);
        EXPECT_TRUE(win32().waitForThread(thread, kWaitForever));
        win32().closeThreadHandle(thread);
        ASSERT_TRUE(observed.ran);
        EXPECT_EQ(observed.mask, mask);
        EXPECT_EQ(observed.group, 0u);
        EXPECT_EQ(observed.processor, processor);
    }
}

TEST(Win32Threads, PlacementOnAProcessorThatDoesNotExistIsRefusedAndTheThreadStillRuns) {
    const std::uint16_t groups = win32().activeProcessorGroupCount();
    const std::uint32_t processors = groupZeroProcessors();
    struct Case {
        const char* what;
        GroupAffinity affinity;
    };
    std::vector<Case> cases = {
        {"a group that does not exist", GroupAffinity{1, groups, {0, 0, 0}}},
        {"an empty mask", GroupAffinity{0, 0, {0, 0, 0}}},
    };
    if (processors < 64) {
        cases.push_back({"the processor after the last",
                         GroupAffinity{std::uint64_t{1} << processors, 0, {0, 0, 0}}});
    }
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.what);
        Observed observed;
        const ThreadHandle thread = win32().beginThreadSuspended(&observeAndReturn, &observed);
        ASSERT_NE(thread, nullptr);
        EXPECT_FALSE(win32().setThreadGroupAffinity(thread, refused.affinity));
        win32().resumeThread(thread);
        EXPECT_TRUE(win32().waitForThread(thread, kWaitForever));
        win32().closeThreadHandle(thread);
        EXPECT_TRUE(observed.ran) << "a refused placement must leave the thread runnable";
    }
}

// Runs observeAndReturn on `observed` to its end, where the system places it.
void runToItsEnd(Observed& observed) {
    const ThreadHandle thread = win32().beginThreadSuspended(&observeAndReturn, &observed);
    ASSERT_NE(thread, nullptr);
    win32().resumeThread(thread);
    EXPECT_TRUE(win32().waitForThread(thread, kWaitForever));
    win32().closeThreadHandle(thread);
}

TEST(Win32Threads, PinningKeepsTheCallerOnThatProcessorOfItsGroup) {
    const std::uint32_t processors = groupZeroProcessors();
    const std::vector<std::uint32_t> allowed = allowedGroupZeroProcessors();
    ASSERT_GE(allowed.size(), 1u);
    for (const std::uint32_t processor : {allowed.front(), allowed.back()}) {
        SCOPED_TRACE("processor " + std::to_string(processor));
        Observed observed;
        observed.pinMask = std::uint64_t{1} << processor;
        runToItsEnd(observed);
        EXPECT_TRUE(observed.pinned);
        EXPECT_EQ(observed.mask, observed.pinMask);
        EXPECT_EQ(observed.group, 0u);
        EXPECT_EQ(observed.processor, processor);
    }
    if (processors < 64) {
        Observed observed;
        observed.pinMask = std::uint64_t{1} << processors;
        runToItsEnd(observed);
        EXPECT_FALSE(observed.pinned) << "a mask naming no processor of the group must be refused";
    }
}

TEST(Win32Threads, ThreadEndsThroughTheRuntimeWithItsExitCode) {
    std::atomic<int> reachedEnd{0};
    const ThreadHandle thread = win32().beginThreadSuspended(&endWithExitCode, &reachedEnd);
    ASSERT_NE(thread, nullptr);
    win32().resumeThread(thread);
    EXPECT_TRUE(win32().waitForThread(thread, kWaitForever));
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(static_cast<HANDLE>(thread), &exitCode));
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(reachedEnd, 1);
    win32().closeThreadHandle(thread);
}

// --- waiting and closing -----------------------------------------------------------------

TEST(Win32Threads, WaitGivesUpAtItsLimitAndSucceedsOnceTheThreadHasEnded) {
    Gate gate;
    const ThreadHandle thread = win32().beginThreadSuspended(&waitAtGate, &gate);
    ASSERT_NE(thread, nullptr);
    win32().resumeThread(thread);
    EXPECT_FALSE(win32().waitForThread(thread, 0));
    EXPECT_FALSE(win32().waitForThread(thread, 100)) << "the thread is still blocked";
    EXPECT_FALSE(gate.passed);

    SetEvent(gate.event);
    EXPECT_TRUE(win32().waitForThread(thread, 5000));
    EXPECT_TRUE(gate.passed);
    EXPECT_TRUE(win32().waitForThread(thread, 0)) << "an ended thread stays signalled";

    const HANDLE handle = static_cast<HANDLE>(thread);
    ASSERT_TRUE(handleIsOpen(handle));
    win32().closeThreadHandle(thread);
    EXPECT_FALSE(handleIsOpen(handle)) << "the handle was not closed";
}

TEST(Win32Threads, ClosingTheHandleOfARunningThreadLetsItFinish) {
    Gate gate;
    const ThreadHandle thread = win32().beginThreadSuspended(&waitAtGate, &gate);
    ASSERT_NE(thread, nullptr);
    win32().resumeThread(thread);
    EXPECT_FALSE(win32().waitForThread(thread, 50));
    win32().closeThreadHandle(thread);
    EXPECT_FALSE(handleIsOpen(static_cast<HANDLE>(thread)));

    SetEvent(gate.event);
    EXPECT_TRUE(eventually([&] { return gate.passed.load(); }));
}

// --- clock ---------------------------------------------------------------------------

TEST(Win32Clock, CounterConversionIsExactWithoutOverflow) {
    __extension__ using Wide = __int128;
    constexpr std::int64_t kMax = INT64_MAX;
    struct Case {
        std::int64_t counter;
        std::int64_t frequency;
    };
    const Case cases[] = {
        {0, 10000000},          {1, 10000000},       // 100 ns, the tick of a 10 MHz counter
        {15000001, 10000000},                        // 1.5000001 s
        {kMax, 10000000},                            // a product counter * 1e9 would overflow here
        {kMax, 3579545},                             // an odd frequency: the rest is rounded down
        {3579544, 3579545},     {kMax, 2400000000},  // a counter at processor clock speed
        {kMax - 1, 9000000000},                      // the highest frequency the split supports
        {123456789012345, 1},
    };
    for (const Case& c : cases) {
        const Wide exact = Wide{c.counter} * 1000000000 / c.frequency;  // floor, both non-negative
        EXPECT_EQ(win32_system::counterToNanoseconds(c.counter, c.frequency),
                  static_cast<std::int64_t>(exact))
            << "counter " << c.counter << " at " << c.frequency << " Hz";
    }
    static_assert(win32_system::counterToNanoseconds(15000001, 10000000) == 1500000100);
}

TEST(Win32Clock, ReadsThePerformanceCounterAndNeverGoesBack) {
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    const auto counterNs = [&] {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        return win32_system::counterToNanoseconds(counter.QuadPart, frequency.QuadPart);
    };
    const std::int64_t before = counterNs();
    const std::int64_t reading = nowNs();
    const std::int64_t after = counterNs();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);

    std::int64_t previous = nowNs();
    for (int i = 0; i < 100000; ++i) {
        const std::int64_t next = nowNs();
        ASSERT_GE(next, previous) << "reading " << i;
        previous = next;
    }

    const std::int64_t start = nowNs();
    win32().sleepMilliseconds(50);
    // A sleep may end up to one timer tick early, never by much more.
    EXPECT_GE(nowNs() - start, 30000000);
}

// --- processor identification ----------------------------------------------------------

TEST(Win32CpuVendor, IsTheVendorTheLinuxKernelReportsOnTheSameMachine) {
    const std::array<char, 12> vendor = win32().cpuVendor();
    const std::string text(vendor.begin(), vendor.end());
    for (char character : text) {
        EXPECT_TRUE(character >= 0x20 && character < 0x7F) << "vendor \"" << text << "\"";
    }
    // Set by scripts/test-windows from the Linux kernel's reading of the same instruction.
    const char* expected = std::getenv("QUARN_EXPECTED_CPU_VENDOR");
    if (expected == nullptr || *expected == '\0') {
        GTEST_SKIP() << "QUARN_EXPECTED_CPU_VENDOR not set; vendor is \"" << text << "\"";
    }
    EXPECT_EQ(text, expected);
}

}  // namespace
