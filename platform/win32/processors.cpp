#include <windows.h>

#include "platform/win32/win32_system.h"

namespace Native::platform::win32_system {

std::uint16_t activeProcessorGroupCount() { return GetActiveProcessorGroupCount(); }

// GetActiveProcessorCount returns 0 for a group that does not exist, as the contract asks.
std::uint32_t activeProcessorCount(std::uint16_t group) { return GetActiveProcessorCount(group); }

}  // namespace Native::platform::win32_system
