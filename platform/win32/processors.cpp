#include <windows.h>

#include "platform/backend.h"

namespace Native::platform {

void fillProcessorCalls(Backend& table) {
    table.activeProcessorGroupCount = [] { return GetActiveProcessorGroupCount(); };
    // GetActiveProcessorCount returns 0 for a group that does not exist, as the contract asks.
    table.activeProcessorCount = [](std::uint16_t group) {
        return static_cast<std::uint32_t>(GetActiveProcessorCount(group));
    };
}

}  // namespace Native::platform
