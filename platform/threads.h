#pragma once

#include <cstdint>

#include "platform/processors.h"

// The calls here are declared once: each goes through its entry of the active table of
// platform/backend.h, which the backend of the system being built for fills.
namespace Native::platform {

// An owned thread handle; null means none.
using ThreadHandle = void*;
using ThreadProc = std::uint32_t (*)(void* argument);

// Creates a thread that runs proc(argument) only after resumeThread; null on failure (the
// argument is then not taken over), with errno telling why (EAGAIN: no more threads).
ThreadHandle beginThreadSuspended(ThreadProc proc, void* argument);
// Places a thread that has not run yet; false when the system refuses the placement.
bool setThreadGroupAffinity(ThreadHandle thread, const GroupAffinity& affinity);
void resumeThread(ThreadHandle thread);
// A time limit of waitForThread that never runs out.
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;
// Waits at most `milliseconds` (kWaitForever: without limit) for the thread to end; true
// when it has ended.
bool waitForThread(ThreadHandle thread, std::uint32_t milliseconds);
// Releases the handle; every handle is closed exactly once, after resumeThread. A thread
// still running is released when it ends.
void closeThreadHandle(ThreadHandle thread);

// Restricts the calling thread to `mask` within its current group; false when refused.
bool pinCurrentThread(std::uint64_t mask);
// The system's number of the processor the calling thread runs on at this moment (on
// Windows its group times 64 plus its number in the group); -1 when the system cannot tell.
// Cheap enough to ask after every row.
std::int64_t currentProcessorId();
void sleepMilliseconds(std::uint32_t milliseconds);
// Ends the calling thread, which must have been made by beginThreadSuspended. Destructors
// of the thread's locals may not run: call it holding nothing that needs releasing.
[[noreturn]] void endCurrentThread(std::uint32_t exitCode);

}  // namespace Native::platform
