#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quarn::cli {

enum class ProgressStyle {
    none,
    bar,    // a line redrawn in place, for a terminal
    lines,  // a plain line as a named run begins and every tenth of it, for logs
};

// Shows how far a run has got on standard error, from a thread of its own: update() is
// called from the library's worker threads and must not wait for the display.
class ProgressDisplay {
   public:
    explicit ProgressDisplay(ProgressStyle style) : style_(style) {}
    ~ProgressDisplay() { end(); }
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Starts showing one run; `label` names it ("run 2/5", "single worker").
    void begin(std::string label);
    // The run's percentage of work done. Any thread; never blocks.
    void update(int percent) { percent_.store(percent, std::memory_order_relaxed); }
    // Stops showing the run and clears the bar. Safe to call twice.
    void end();

   private:
    void show();
    void draw(bool final);

    ProgressStyle style_;
    std::string label_;
    std::atomic<int> percent_{0};
    int lastTenth_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// "0:07", "12:34", "1:02:03".
std::string formatClock(double seconds);
// The bar line without control characters, e.g. "run 1/2 [######......]  30%  0:09 elapsed, 0:21
// left".
std::string progressText(const std::string& label, int percent, double elapsedSeconds,
                         int barWidth);

}  // namespace quarn::cli
