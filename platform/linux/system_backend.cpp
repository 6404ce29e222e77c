/*
 * Gathers the Linux functions into one table built on first call; later calls return a reference
 * to the same object.
 */
#include "platform/backend.h"
#include "platform/linux/linux_system.h"

namespace Native::platform {

const Backend& systemBackend() {
    // Entries match by position: resumeThread and closeThreadHandle share a signature, so swapping
    // them would still compile.
    static const Backend linuxBackend{
        &linux_system::activeProcessorGroupCount,
        &linux_system::activeProcessorCount,
        &linux_system::beginThreadSuspended,
        &linux_system::setThreadGroupAffinity,
        &linux_system::resumeThread,
        &linux_system::waitForThread,
        &linux_system::closeThreadHandle,
        &linux_system::pinCurrentThread,
        &linux_system::currentProcessorId,
        &linux_system::sleepMilliseconds,
        &linux_system::endCurrentThread,
        &linux_system::cpuVendor,
    };
    return linuxBackend;
}

}  // namespace Native::platform
