#include "cli/console/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarn::cli {

std::string formatClock(double seconds) {
    // Rounds before splitting into fields, so 59.6 s becomes "1:00" and not "0:60". A negative
    // time counts as 0.
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

std::string progressText(const std::string& label, int percent, double elapsedSeconds,
                         int barWidth) {
    percent = std::clamp(percent, 0, 100);
    std::string text = label.empty() ? "" : label + " ";
    if (barWidth > 0) {
        // The division rounds down: 99 % of 30 cells fills 29, so the bar is full only at 100 %.
        const int filled = percent * barWidth / 100;
        text += std::string("[") + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(barWidth - filled), '.') + "] ";
    }
    char numbers[96];
    // The time left assumes the rest of the run goes at the pace of what is done.
    const std::string left =
        percent > 0 ? formatClock(elapsedSeconds * (100 - percent) / percent) : "?:??";
    std::snprintf(numbers, sizeof numbers, "%3d%%  %s elapsed, %s left", percent,
                  formatClock(elapsedSeconds).c_str(), left.c_str());
    return text + numbers;
}

void ProgressDisplay::begin(std::string label) {
    end();
    if (style_ == ProgressStyle::none) return;
    label_ = std::move(label);
    percent_ = 0;
    lastTenth_ = 0;
    start_ = std::chrono::steady_clock::now();
    stopping_ = false;
    // A log says when each run begins: a run over in less than a line's interval would
    // otherwise leave no trace in it.
    if (style_ == ProgressStyle::lines && !label_.empty()) {
        std::fprintf(stderr, "quarn: %s\n", label_.c_str());
    }
    thread_ = std::thread([this] { show(); });
}

void ProgressDisplay::end() {
    if (!thread_.joinable()) return;
    {
        // Set under the lock, so the change cannot fall between the thread's test of stopping_ and
        // its sleep, where the notification would be lost.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    draw(true);
}

void ProgressDisplay::show() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock,
                           std::chrono::milliseconds(style_ == ProgressStyle::bar ? 200 : 500),
                           [this] { return stopping_; })) {
        draw(false);
    }
}

void ProgressDisplay::draw(bool final) {
    const int percent = percent_.load(std::memory_order_relaxed);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (style_ == ProgressStyle::bar) {
        // Redraw in place; at the end erase the line so the results start on a clean one.
        const std::string line =
            final ? std::string("\r\033[K")
                  : std::string("\r") + progressText(label_, percent, elapsed, 30) + "\033[K";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    } else if (style_ == ProgressStyle::lines && !final && percent / 10 > lastTenth_ &&
               percent < 100) {
        // Remembers the tenth reached: a jump from 9 % to 35 % prints one line, and the next comes
        // at 40 %.
        lastTenth_ = percent / 10;
        std::fprintf(stderr, "quarn: %s\n", progressText(label_, percent, elapsed, 0).c_str());
    }
}

}  // namespace quarn::cli
