#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace Native::testkit {

// Lets threads start together: arrive_and_wait returns once `count` threads have called it,
// as std::latch does. Built on a mutex and a condition variable because GCC 12's std::latch,
// on targets without a futex (Windows), can miss the wake-up and leave a thread waiting for
// ever.
class StartLatch {
   public:
    explicit StartLatch(std::ptrdiff_t count) : count_(count) {}
    StartLatch(const StartLatch&) = delete;
    StartLatch& operator=(const StartLatch&) = delete;

    void arrive_and_wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--count_ <= 0) {
            // Under the lock: a released thread may destroy the latch once it returns.
            released_.notify_all();
            return;
        }
        released_.wait(lock, [this] { return count_ <= 0; });
    }

   private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::ptrdiff_t count_;
};

}  // namespace Native::testkit
