#include <windows.h>

#include "platform/backend.h"

namespace Native::platform::win32_system {

// The calls of the table.
namespace {

std::uint16_t activeProcessorGroupCount() { return GetActiveProcessorGroupCount(); }

// GetActiveProcessorCount returns 0 for a group that does not exist, as the contract asks.
std::uint32_t activeProcessorCount(std::uint16_t group) { return GetActiveProcessorCount(group); }

}  // namespace

}  // namespace Native::platform::win32_system

namespace Native::platform {

void fillProcessorCalls(Backend& table) {
    table.activeProcessorGroupCount = &win32_system::activeProcessorGroupCount;
    table.activeProcessorCount = &win32_system::activeProcessorCount;
}

}  // namespace Native::platform
