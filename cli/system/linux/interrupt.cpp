// POSIX signals: the handler only counts and writes one byte to a pipe; a watcher thread
// reads the pipe and does the real work.
#include "cli/system/interrupt.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace quarn::cli {

namespace {

int gPipe[2] = {-1, -1};
std::atomic<int> gSignal{0};  // the first interrupt's signal; 0 before it
// The file to remove before quitting at once: written only while gQuitFileSet is false.
char gQuitFile[4096];
std::atomic<bool> gQuitFileSet{false};

void onSignal(int signal) {
    // The handler can run between a failed call and that code's look at errno, so its own write
    // must not leave a changed value behind.
    const int savedErrno = errno;
    int none = 0;
    // The exchange succeeds only while gSignal is 0, so the first signal's number is kept for
    // exitStatus; a later signal of any of the three kinds takes the else branch.
    if (gSignal.compare_exchange_strong(none, signal)) {
        const char byte = 'i';
        [[maybe_unused]] const ssize_t n = write(gPipe[1], &byte, 1);
    } else {
        if (gQuitFileSet.load()) unlink(gQuitFile);
        static const char message[] = "\nquarn: interrupted again, quitting at once\n";
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, message, sizeof message - 1);
        // _exit may be called from a signal handler, whereas exit would run atexit handlers and
        // static destructors in the middle of interrupted code.
        _exit(128 + signal);
    }
    errno = savedErrno;
}

}  // namespace

class InterruptWatcher::Impl {
   public:
    explicit Impl(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
        // The pipe has to exist before the handlers are installed, because onSignal writes to
        // gPipe[1].
        if (pipe(gPipe) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        gSignal = 0;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
        sigaction(SIGHUP, &action, &oldHup_);
        try {
            thread_ = std::thread([this] { watch(); });
        } catch (const std::system_error& e) {
            // A constructor that throws gets no destructor call, so the handlers and the pipe are
            // undone here.
            restore();
            throw std::system_error(e.code(), "cannot start the thread that watches for Ctrl-C");
        }
    }

    ~Impl() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        sigaction(SIGHUP, &oldHup_, nullptr);
        const char byte = 'q';
        [[maybe_unused]] const ssize_t n = write(gPipe[1], &byte, 1);
        // The pipe stays open until the join, since the watcher needs it to read the 'q' that ends
        // its loop.
        thread_.join();
        restore();
    }

    bool interrupted() const { return gSignal.load() != 0; }
    // SIGINT (2) gives 130 and SIGTERM (15) gives 143; with no interrupt recorded it answers as
    // for SIGINT.
    int exitStatus() const { return 128 + (interrupted() ? gSignal.load() : SIGINT); }

   private:
    // The signals' old handling back and the pipe closed.
    void restore() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        sigaction(SIGHUP, &oldHup_, nullptr);
        close(gPipe[0]);
        close(gPipe[1]);
        gPipe[0] = gPipe[1] = -1;
    }

    void watch() {
        int timeout = -1;  // wait for ever until the first interrupt, then repeat
        for (;;) {
            pollfd fd{gPipe[0], POLLIN, 0};
            const int ready = poll(&fd, 1, timeout);
            // SA_RESTART does not cover poll, which still fails with EINTR when a handler runs on
            // this thread.
            if (ready < 0 && errno == EINTR) continue;
            if (ready > 0) {
                char byte = 0;
                if (read(gPipe[0], &byte, 1) == 1 && byte == 'q') return;
            }
            // Reached after an 'i' byte and also when poll times out with 0, which is what repeats
            // the call every 100 ms.
            if (interrupted()) {
                onInterrupt_();
                timeout = 100;
            }
        }
    }

    std::function<void()> onInterrupt_;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldHup_ {};
    std::thread thread_;
};

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt)
    : impl_(std::make_unique<Impl>(std::move(onInterrupt))) {}
InterruptWatcher::~InterruptWatcher() = default;
bool InterruptWatcher::interrupted() const { return impl_->interrupted(); }
int InterruptWatcher::exitStatus() const { return impl_->exitStatus(); }

void removeFileOnQuit(const std::filesystem::path& path) {
    // Cleared before the buffer changes and set after the copy, so that the handler does not
    // unlink a half-written path.
    gQuitFileSet = false;
    const std::string& text = path.native();
    // The terminator needs a place too: 4095 bytes still fit, 4096 do not and leave the flag
    // false.
    if (text.size() >= sizeof gQuitFile) return;
    std::memcpy(gQuitFile, text.c_str(), text.size() + 1);
    gQuitFileSet = true;
}

void forgetFileOnQuit() { gQuitFileSet = false; }

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace quarn::cli
