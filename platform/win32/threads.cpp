#include <process.h>
#include <windows.h>

#include <cstdint>
#include <type_traits>

#include "platform/backend.h"

namespace Native::platform {

namespace {

// Created suspended, so the driver can place the thread before it runs its first
// instruction; the default stack size taken as a reservation only.
constexpr unsigned kCreationFlags = CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION;
static_assert(kCreationFlags == 0x10004);

// On x64 the calling-convention keyword of the C runtime's thread procedure is ignored, so
// a ThreadProc is handed to _beginthreadex as it is.
static_assert(std::is_same_v<ThreadProc, _beginthreadex_proc_type>);
static_assert(sizeof(ThreadHandle) == sizeof(HANDLE));
static_assert(kWaitForever == INFINITE);

}  // namespace

// Each call is a thin one of the Win32 and C runtime services, written where it goes into
// the table.
void fillThreadCalls(Backend& table) {
    table.beginThreadSuspended = [](ThreadProc proc, void* argument) {
        const std::uintptr_t thread =
            _beginthreadex(nullptr, 0, proc, argument, kCreationFlags, nullptr);
        return reinterpret_cast<ThreadHandle>(thread);
    };
    table.setThreadGroupAffinity = [](ThreadHandle thread, const GroupAffinity& affinity) {
        GROUP_AFFINITY placement{};
        placement.Mask = static_cast<KAFFINITY>(affinity.mask);
        placement.Group = affinity.group;
        placement.Reserved[0] = affinity.reserved[0];
        placement.Reserved[1] = affinity.reserved[1];
        placement.Reserved[2] = affinity.reserved[2];
        return SetThreadGroupAffinity(static_cast<HANDLE>(thread), &placement, nullptr) != 0;
    };
    table.resumeThread = [](ThreadHandle thread) { ResumeThread(static_cast<HANDLE>(thread)); };
    table.waitForThread = [](ThreadHandle thread, std::uint32_t milliseconds) {
        return WaitForSingleObject(static_cast<HANDLE>(thread), milliseconds) == WAIT_OBJECT_0;
    };
    table.closeThreadHandle = [](ThreadHandle thread) { CloseHandle(static_cast<HANDLE>(thread)); };
    table.pinCurrentThread = [](std::uint64_t mask) {
        return SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(mask)) != 0;
    };
    table.currentProcessorId = [] {
        PROCESSOR_NUMBER number{};
        GetCurrentProcessorNumberEx(&number);
        return static_cast<std::int64_t>(number.Group) * 64 + number.Number;
    };
    table.sleepMilliseconds = [](std::uint32_t milliseconds) { Sleep(milliseconds); };
    // The C runtime's end of thread, matching _beginthreadex: it frees the runtime's
    // per-thread data and closes nothing the caller owns.
    table.endCurrentThread = [](std::uint32_t exitCode) { _endthreadex(exitCode); };
}

}  // namespace Native::platform
