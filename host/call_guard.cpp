/*
 * Keeps one failure record per thread, a message and a code, which the setters overwrite in place
 * and the readers return, so one thread's failure never replaces another's.
 */
#include "host/call_guard.h"

#include <cstdio>
#include <cstring>

namespace Native::host {

namespace {

// Long enough for any system_error text the standard library builds.
constexpr std::size_t kMessageCapacity = 512;

thread_local char lastMessage[kMessageCapacity] = "";
thread_local std::int32_t lastCode = 0;

}  // namespace

void clearLastError() noexcept {
    lastMessage[0] = '\0';
    lastCode = 0;
}

quarn_status setLastError(quarn_status status, std::int32_t code, const char* message) noexcept {
    if (message == nullptr || message[0] == '\0') message = "unknown failure";
    std::strncpy(lastMessage, message, kMessageCapacity - 1);
    // strncpy writes no terminator when the message has 511 or more characters, so the last byte
    // is set here.
    lastMessage[kMessageCapacity - 1] = '\0';
    // Other statuses store 0 whatever code was passed, so a nonzero code implies
    // QUARN_ERROR_SYSTEM.
    lastCode = status == QUARN_ERROR_SYSTEM ? code : 0;
    return status;
}

quarn_status setInvalidHandleError(const char* call) noexcept {
    std::snprintf(lastMessage, kMessageCapacity,
                  "%s: benchmark is not a live object (destroyed already, or never created)", call);
    lastCode = 0;
    return QUARN_ERROR_INVALID_ARGUMENT;
}

const char* lastErrorMessage() noexcept { return lastMessage; }

std::int32_t lastErrorCode() noexcept { return lastCode; }

}  // namespace Native::host
