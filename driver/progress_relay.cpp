#include "driver/progress_relay.h"

#include <exception>

namespace Native {

void ProgressRelay::bandDone() {
    if (!callback_) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (failed_) return;
        if (sending_) {
            behind_ = true;
            return;
        }
        sending_ = true;
    }
    for (;;) {
        // A stopped run's progress means nothing to the host, and a host that stopped the
        // run on its way out of the process must not be called back any more.
        if (runControl_.isStopRequested()) break;
        // An exception must not end this thread (nor the process): it stops the run and goes
        // to the thread inside Launch, which hands it to the host.
        try {
            const std::int32_t total = runControl_.getTotalItems();
            const std::int32_t done = runControl_.getCompletedItems();
            // The count read may already hold the bands of the workers that left a note, so
            // the resend they asked for can find nothing new: the host gets each count once.
            if (done != lastSent_) {
                lastSent_ = done;
                callback_(PROGRESS_EVENT, done * 100 / total, nullptr);
            }
        } catch (...) {
            runControl_.failRun(std::current_exception());
            const std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            break;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!behind_) {
            sending_ = false;
            return;
        }
        behind_ = false;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    sending_ = false;
}

}  // namespace Native
