#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace quarn::cli {

// Turns Ctrl-C (and a request to terminate, or a hang-up) into calls of `onInterrupt` on a thread
// of its own, since a signal handler may do almost nothing itself. After the first interrupt
// `onInterrupt` is called at once and then every 100 ms until the watcher is destroyed: a
// stop that reaches the library before its run has really begun is forgotten, so it is
// repeated until the run is over. A second interrupt ends the process at once.
// One watcher at a time; the implementation lives with the operating system's code.
class InterruptWatcher {
   public:
    explicit InterruptWatcher(std::function<void()> onInterrupt);
    ~InterruptWatcher();  // restores the default handling and ends the thread
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    bool interrupted() const;
    // The exit status that tells a shell how the process was interrupted (130 for Ctrl-C).
    int exitStatus() const;

    class Impl;

   private:
    std::unique_ptr<Impl> impl_;
};

// A file being written that must not outlive an interrupt that ends the process at once (the
// second one): it is removed first. One file at a time; forgetFileOnQuit clears it. A path too
// long to keep is not removed.
void removeFileOnQuit(const std::filesystem::path& path);
void forgetFileOnQuit();

// From now on a write to a pipe that nobody reads any more fails (EPIPE) instead of ending the
// process without a word, so that the command can say so and fail with a status of its own.
void ignoreBrokenPipes();

}  // namespace quarn::cli
