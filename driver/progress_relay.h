#pragma once

#include <cstdint>
#include <mutex>

#include "benchmark/events.h"
#include "benchmark/run_control.h"

namespace Native {

// Sends the workers' progress to the host one event at a time without making any worker wait
// for the host: the worker that finds no event in flight sends one, and a worker that finds
// one in flight leaves a note and goes back to work; the sender then sends again with the
// count as it stands. The host so sees each count at most once and in increasing order (some
// counts not at all), the last count of the run always reaches it, and a callback that never
// returns (a host that ends its process from inside it) holds up nobody but its own thread.
// No lock is held while the host is called.
class ProgressRelay {
   public:
    ProgressRelay(RunControl& runControl, EventSink callback)
        : runControl_(runControl), callback_(callback) {}
    ProgressRelay(const ProgressRelay&) = delete;
    ProgressRelay& operator=(const ProgressRelay&) = delete;

    // Called by a worker after it has counted a finished band. Nothing is sent once a stop was
    // requested. A callback that throws stops the run (RunControl::failRun) and gets no
    // further progress event of it.
    void bandDone();

   private:
    RunControl& runControl_;
    const EventSink callback_;
    std::mutex mutex_;      // guards the flags, never held while the host is called
    bool sending_ = false;  // a worker is inside the callback
    bool behind_ = false;   // the count has moved since that worker read it
    bool failed_ = false;   // the callback threw
    // The count last sent. Only the worker that set sending_ touches it; the mutex hands it
    // from one sender to the next.
    std::int32_t lastSent_ = -1;
};

}  // namespace Native
