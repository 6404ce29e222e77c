#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "platform/backend.h"
#include "platform/linux/linux_system.h"

namespace Native::platform::linux_system {

namespace {

// What a handle points to. It is shared by the handle and the thread and freed by whichever
// lets go of it last, so a handle may be closed while its thread still runs.
struct ThreadRecord {
    std::mutex mutex;
    std::condition_variable changed;
    ThreadProc proc = nullptr;
    void* argument = nullptr;
    pthread_t thread{};
    bool resumed = false;
    bool closed = false;
    bool ended = false;
    int holders = 2;
};

// Thrown by endCurrentThread and caught only by threadEntry: ending a thread by unwinding
// back to its entry leaves the C library's own thread exit out of the C++ frames.
struct ThreadExit {
    std::uint32_t exitCode;
};

ThreadRecord* recordOf(ThreadHandle handle) { return static_cast<ThreadRecord*>(handle); }

void letGo(ThreadRecord* record, std::unique_lock<std::mutex>& lock) {
    const bool last = --record->holders == 0;
    lock.unlock();
    if (last) delete record;
}

void* threadEntry(void* raw) {
    ThreadRecord* record = static_cast<ThreadRecord*>(raw);
    bool run = false;
    {
        std::unique_lock<std::mutex> lock(record->mutex);
        // The gate: nothing of proc runs before resumeThread, and by then the thread has
        // been placed.
        record->changed.wait(lock, [record] { return record->resumed || record->closed; });
        run = record->resumed;
    }
    if (run) {
        try {
            record->proc(record->argument);
        } catch (const ThreadExit&) {
        }
    }
    std::unique_lock<std::mutex> lock(record->mutex);
    record->ended = true;
    record->changed.notify_all();
    letGo(record, lock);
    return nullptr;
}

// The calls of the table.

ThreadHandle beginThreadSuspended(ThreadProc proc, void* argument) {
    ThreadRecord* record = new (std::nothrow) ThreadRecord;
    if (!record) {
        errno = ENOMEM;
        return nullptr;
    }
    record->proc = proc;
    record->argument = argument;
    pthread_attr_t attributes;
    if (const int result = pthread_attr_init(&attributes); result != 0) {
        delete record;
        errno = result;
        return nullptr;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const int result = pthread_create(&record->thread, &attributes, &threadEntry, record);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete record;
        errno = result;  // EAGAIN when the process may not have more threads
        return nullptr;
    }
    return record;
}

bool setThreadGroupAffinity(ThreadHandle thread, const GroupAffinity& affinity) {
    ThreadRecord* record = recordOf(thread);
    // Like the system call it stands for, a placement fails rather than throws.
    try {
        const std::vector<int> chosen = cpusOfMask(onlineCpus(), affinity.group, affinity.mask);
        std::lock_guard<std::mutex> lock(record->mutex);
        // Under the record's lock the thread cannot end, so its id stays valid.
        if (record->ended) return false;
        return setAffinity(record->thread, chosen);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void resumeThread(ThreadHandle thread) {
    ThreadRecord* record = recordOf(thread);
    std::lock_guard<std::mutex> lock(record->mutex);
    record->resumed = true;
    record->changed.notify_all();
}

bool waitForThread(ThreadHandle thread, std::uint32_t milliseconds) {
    ThreadRecord* record = recordOf(thread);
    std::unique_lock<std::mutex> lock(record->mutex);
    const auto hasEnded = [record] { return record->ended; };
    if (milliseconds == kWaitForever) {
        record->changed.wait(lock, hasEnded);
        return true;
    }
    return record->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), hasEnded);
}

void closeThreadHandle(ThreadHandle thread) {
    ThreadRecord* record = recordOf(thread);
    std::unique_lock<std::mutex> lock(record->mutex);
    // A thread that was never resumed leaves its gate and ends without running.
    record->closed = true;
    record->changed.notify_all();
    letGo(record, lock);
}

void sleepMilliseconds(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void endCurrentThread(std::uint32_t exitCode) {
    // Caught by threadEntry; on a thread beginThreadSuspended did not make nothing catches it,
    // and the process terminates. No thread-local mark tells the two apart: a thread-local
    // variable of a library loaded at run time costs each thread an allocation on first use,
    // whose failure the C library answers by aborting the process.
    throw ThreadExit{exitCode};
}

}  // namespace

}  // namespace Native::platform::linux_system

void Native::platform::fillThreadCalls(Backend& table) {
    table.beginThreadSuspended = &linux_system::beginThreadSuspended;
    table.setThreadGroupAffinity = &linux_system::setThreadGroupAffinity;
    table.resumeThread = &linux_system::resumeThread;
    table.waitForThread = &linux_system::waitForThread;
    table.closeThreadHandle = &linux_system::closeThreadHandle;
    table.sleepMilliseconds = &linux_system::sleepMilliseconds;
    table.endCurrentThread = &linux_system::endCurrentThread;
}
