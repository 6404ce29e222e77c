#pragma once

// Records the events a run sends, for tests. Callbacks are plain function pointers, so the
// record is process-wide; a test clears it before it runs something.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "benchmark/events.h"

namespace Native::testkit {

struct Event {
    std::int32_t type = 0;
    std::int32_t param1 = 0;
    bool hasText = false;
    std::string text;
};

class EventLog {
   public:
    // The callback to register; any thread.
    static void record(std::int32_t type, std::int32_t param1, const char* param2) {
        Event event{type, param1, param2 != nullptr, param2 ? param2 : ""};
        std::lock_guard<std::mutex> lock(mutex());
        events().push_back(std::move(event));
    }
    static void clear() {
        std::lock_guard<std::mutex> lock(mutex());
        events().clear();
    }
    static std::vector<Event> all() {
        std::lock_guard<std::mutex> lock(mutex());
        return events();
    }
    static std::vector<int> progress() {
        std::vector<int> percentages;
        for (const Event& event : all()) {
            if (event.type == PROGRESS_EVENT) percentages.push_back(event.param1);
        }
        return percentages;
    }
    static std::vector<std::string> lines() {
        std::vector<std::string> texts;
        for (const Event& event : all()) {
            if (event.type == LOG_MESSAGE) texts.push_back(event.text);
        }
        return texts;
    }

   private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Event>& events() {
        static std::vector<Event> e;
        return e;
    }
};

// A callback that records every event and, at the first progress event, calls `stop` on the
// target a test has set (once: the target is taken). Like the record, process-wide.
template <typename Target, void (Target::*stop)()>
struct StopAtFirstProgress {
    static inline std::atomic<Target*> target{nullptr};

    static void event(std::int32_t type, std::int32_t param1, const char* param2) {
        EventLog::record(type, param1, param2);
        if (type != PROGRESS_EVENT) return;
        if (Target* taken = target.exchange(nullptr)) (taken->*stop)();
    }
};

}  // namespace Native::testkit
