#pragma once

#include <cstdint>

namespace Native {

// The one channel from the benchmark to its host. A null callback means none is
// registered: every sender tests for null and then sends nothing. The text of a
// LOG_MESSAGE belongs to the sender and is valid only until the callback returns.
using EventCallbackFn = void (*)(std::int32_t type, std::int32_t param1, const char* param2);

// A handler that also receives the pointer its host registered with it.
using EventHandlerFn = void (*)(void* user, std::int32_t type, std::int32_t param1,
                                const char* param2);

// Where a run's events go: a plain callback, or a handler with its host's pointer, or nowhere.
// Tested and called like a callback; copied by value into every thread that sends.
struct EventSink {
    EventCallbackFn callback = nullptr;
    EventHandlerFn handler = nullptr;
    void* user = nullptr;

    EventSink() = default;
    EventSink(EventCallbackFn fn) : callback(fn) {}  // NOLINT: a callback is a sink
    EventSink(EventHandlerFn fn, void* context) : handler(fn), user(context) {}

    explicit operator bool() const { return callback != nullptr || handler != nullptr; }
    void operator()(std::int32_t type, std::int32_t param1, const char* param2) const {
        if (handler != nullptr) {
            handler(user, type, param1, param2);
        } else if (callback != nullptr) {
            callback(type, param1, param2);
        }
    }
};

// param1: percentage of the run's work items finished (0..100); param2: null.
inline constexpr std::int32_t PROGRESS_EVENT = 0;
// param1: 0; param2: one NUL-terminated ASCII line.
inline constexpr std::int32_t LOG_MESSAGE = 1;

}  // namespace Native
