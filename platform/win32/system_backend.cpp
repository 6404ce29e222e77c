/*
 * Serves the Windows functions through one table, built on the first call and shared by every
 * later caller.
 */
#include "platform/backend.h"
#include "platform/win32/win32_system.h"

namespace Native::platform {

const Backend& systemBackend() {
    // Order matters: the neighbours sleepMilliseconds and endCurrentThread have the same
    // signature, so a swap would compile.
    static const Backend backend{
        &win32_system::activeProcessorGroupCount,
        &win32_system::activeProcessorCount,
        &win32_system::beginThreadSuspended,
        &win32_system::setThreadGroupAffinity,
        &win32_system::resumeThread,
        &win32_system::waitForThread,
        &win32_system::closeThreadHandle,
        &win32_system::pinCurrentThread,
        &win32_system::currentProcessorId,
        &win32_system::sleepMilliseconds,
        &win32_system::endCurrentThread,
        &win32_system::cpuVendor,
    };
    return backend;
}

}  // namespace Native::platform
