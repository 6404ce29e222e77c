#pragma once

// Stand-ins for the operating system, for tests: a scope that restores the platform table and
// the ThreadStart allocator when it ends, plus replacements for their entries that record
// what the driver asked for or make a call fail. Install them on the test's main thread
// while no run is in progress.

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "driver/thread_start.h"
#include "platform/backend.h"

namespace Native::testkit {

class PlatformOverride {
   public:
    // The life of one created thread as the driver saw it.
    struct ThreadLife {
        std::vector<std::pair<std::uint32_t, bool>> waits;  // limit, result
        int closes = 0;
        bool endedWhenClosed = false;
    };

    // Written by the replacements on the thread that calls them (the driver's), read by the
    // test after the run.
    struct State {
        std::vector<std::uint32_t> groupSizes;
        std::vector<std::uint16_t> countQueries;
        std::vector<platform::GroupAffinity> placements;
        std::vector<bool> creationFails;  // by creation number; beyond its end: succeed
        bool laterCreationsFail = false;  // ... or fail, when set
        std::size_t creations = 0;
        std::function<void(std::size_t)> afterCreation;  // called with each creation's number
        std::vector<ThreadLife> threads;                 // in creation order, created ones only
        std::map<platform::ThreadHandle, std::size_t> threadOf;
        std::uint32_t fakeTimeout = 0;  // 0: none
        std::size_t failingAllocation = static_cast<std::size_t>(-1);
        bool laterAllocationsFail = false;
        std::size_t allocations = 0;
        std::array<char, 12> vendor{};
    };

    PlatformOverride()
        : savedBackend_(platform::activeBackend()), savedAllocator_(threadStartAllocator()) {
        state() = State{};
        liveRecords() = 0;
        trackThreads();
        countAllocations();
    }
    PlatformOverride(const PlatformOverride&) = delete;
    PlatformOverride& operator=(const PlatformOverride&) = delete;
    ~PlatformOverride() {
        platform::activeBackend() = savedBackend_;
        threadStartAllocator() = savedAllocator_;
    }

    static State& state() {
        static State s;
        return s;
    }
    // ThreadStart records allocated and not released yet; workers release theirs.
    static std::atomic<int>& liveRecords() {
        static std::atomic<int> live{0};
        return live;
    }

    // Groups of the given sizes, whatever the machine has. Placements are recorded and not
    // applied, since the groups need not exist here.
    void topology(const std::vector<std::uint32_t>& groupSizes) {
        state().groupSizes = groupSizes;
        platform::Backend& backend = platform::activeBackend();
        backend.activeProcessorGroupCount = [] {
            return static_cast<std::uint16_t>(state().groupSizes.size());
        };
        backend.activeProcessorCount = [](std::uint16_t group) -> std::uint32_t {
            state().countQueries.push_back(group);
            return group < state().groupSizes.size() ? state().groupSizes[group] : 0;
        };
        backend.setThreadGroupAffinity = [](platform::ThreadHandle,
                                            const platform::GroupAffinity& affinity) {
            state().placements.push_back(affinity);
            return true;
        };
    }

    // Placements go to the system and are recorded.
    void recordPlacements() {
        platform::activeBackend().setThreadGroupAffinity =
            [](platform::ThreadHandle thread, const platform::GroupAffinity& affinity) {
                state().placements.push_back(affinity);
                return platform::systemBackend().setThreadGroupAffinity(thread, affinity);
            };
    }

    // Thread creation number n (from 0) fails when fails[n] is true; those after the list
    // fail when andLater is set.
    void failThreadCreation(const std::vector<bool>& fails, bool andLater = false) {
        state().creationFails = fails;
        state().laterCreationsFail = andLater;
    }

    // Runs `then` (on the driver's thread) after each thread creation, with its number.
    void afterEachCreation(std::function<void(std::size_t)> then) {
        state().afterCreation = std::move(then);
    }

    // A wait with this limit reports that the time ran out, at once.
    void timeOutWaitsOf(std::uint32_t milliseconds) { state().fakeTimeout = milliseconds; }

    // ThreadStart allocation number n (from 0) fails, and every later one when andLater.
    void failAllocation(std::size_t n, bool andLater = false) {
        state().failingAllocation = n;
        state().laterAllocationsFail = andLater;
    }

    // Reports `text` as the processor's vendor string.
    void vendor(const char (&text)[13]) {
        std::memcpy(state().vendor.data(), text, 12);
        platform::activeBackend().cpuVendor = [] { return state().vendor; };
    }

   private:
    void trackThreads() {
        platform::Backend& backend = platform::activeBackend();
        backend.beginThreadSuspended = [](platform::ThreadProc proc, void* argument) {
            const std::size_t n = state().creations++;
            const bool fail = n < state().creationFails.size() ? state().creationFails[n]
                                                               : state().laterCreationsFail;
            platform::ThreadHandle handle = nullptr;
            if (!fail) {
                handle = platform::systemBackend().beginThreadSuspended(proc, argument);
                if (handle) {
                    state().threadOf[handle] = state().threads.size();
                    state().threads.emplace_back();
                }
            }
            if (state().afterCreation) state().afterCreation(n);
            if (fail) errno = EAGAIN;  // as a system out of threads says
            return handle;
        };
        backend.waitForThread = [](platform::ThreadHandle thread, std::uint32_t milliseconds) {
            ThreadLife& life = state().threads[state().threadOf.at(thread)];
            const bool ended = state().fakeTimeout != 0 && milliseconds == state().fakeTimeout
                                   ? false
                                   : platform::systemBackend().waitForThread(thread, milliseconds);
            life.waits.emplace_back(milliseconds, ended);
            return ended;
        };
        backend.closeThreadHandle = [](platform::ThreadHandle thread) {
            ThreadLife& life = state().threads[state().threadOf.at(thread)];
            ++life.closes;
            life.endedWhenClosed = platform::systemBackend().waitForThread(thread, 0);
            state().threadOf.erase(thread);
            platform::systemBackend().closeThreadHandle(thread);
        };
    }

    void countAllocations() {
        threadStartAllocator().allocate = [](std::size_t size) -> void* {
            const std::size_t k = state().allocations++;
            if (k == state().failingAllocation ||
                (state().laterAllocationsFail && k > state().failingAllocation)) {
                return nullptr;
            }
            ++liveRecords();
            return ::operator new(size, std::nothrow);
        };
        threadStartAllocator().release = [](void* memory) {
            --liveRecords();
            ::operator delete(memory);
        };
    }

    platform::Backend savedBackend_;
    ThreadStartAllocator savedAllocator_;
};

}  // namespace Native::testkit
