#pragma once

#include <array>
#include <cstdint>

#include "platform/cpu_id.h"
#include "platform/processors.h"
#include "platform/threads.h"

namespace Native::platform {

// The operating-system calls of processors.h, threads.h and cpu_id.h, one entry per call,
// each of the type of the call it stands for (declared there, once, with its contract). Every
// one of those calls goes through the active table, so a test can stand in for a machine the
// library is not running on (another processor topology, a thread creation that fails,
// another vendor) while the product keeps its one code path. The backend of the system being
// built for (platform/linux/, platform/win32/) fills the table; a new call is its declaration,
// its entry here, its forwarding in backend.cpp and its definition in each backend.
struct Backend {
    decltype(&platform::activeProcessorGroupCount) activeProcessorGroupCount;
    decltype(&platform::activeProcessorCount) activeProcessorCount;
    decltype(&platform::beginThreadSuspended) beginThreadSuspended;
    decltype(&platform::setThreadGroupAffinity) setThreadGroupAffinity;
    decltype(&platform::resumeThread) resumeThread;
    decltype(&platform::waitForThread) waitForThread;
    decltype(&platform::closeThreadHandle) closeThreadHandle;
    decltype(&platform::pinCurrentThread) pinCurrentThread;
    decltype(&platform::currentProcessorId) currentProcessorId;
    decltype(&platform::sleepMilliseconds) sleepMilliseconds;
    // Must not return (a replacement that returns terminates the process).
    decltype(&platform::endCurrentThread) endCurrentThread;
    decltype(&platform::cpuVendor) cpuVendor;
};

// The services of the system the library was built for: every entry set.
const Backend& systemBackend();

// The table in use: a copy of systemBackend() until someone replaces entries. Replace
// entries only while no thread of the library runs (between runs); restore them the same way.
Backend& activeBackend();

// What each backend defines: its files fill their entries of the table, the processor
// calls, the thread calls and the processor's vendor (which file holds a call is the
// backend's choice; together they fill every entry).
void fillProcessorCalls(Backend& table);
void fillThreadCalls(Backend& table);
void fillCpuIdCalls(Backend& table);

}  // namespace Native::platform
