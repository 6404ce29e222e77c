// Windows console control events: the system calls the handler on a thread of its own; the
// handler only records the first event and wakes the watcher thread, which does the work.
#include "cli/system/interrupt.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <system_error>
#include <thread>

namespace quarn::cli {

namespace {

HANDLE gWake = nullptr;
std::atomic<bool> gInterrupted{false};
// The file to remove before quitting at once: written only while gQuitFileSet is false.
wchar_t gQuitFile[32768];
std::atomic<bool> gQuitFileSet{false};

// Ctrl-C and Ctrl-Break interrupt; closing the console window asks the process to end.
BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    bool expected = false;
    if (gInterrupted.compare_exchange_strong(expected, true)) {
        SetEvent(gWake);
        return TRUE;
    }
    if (gQuitFileSet.load()) DeleteFileW(gQuitFile);
    static const char message[] = "\nquarn: interrupted again, quitting at once\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
    ExitProcess(130);
}

}  // namespace

class InterruptWatcher::Impl {
   public:
    explicit Impl(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
        gInterrupted = false;
        gWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        quit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (gWake == nullptr || quit_ == nullptr) {
            const DWORD error = GetLastError();
            if (gWake != nullptr) CloseHandle(gWake);
            if (quit_ != nullptr) CloseHandle(quit_);
            gWake = nullptr;
            throw std::system_error(static_cast<int>(error), std::system_category(), "CreateEvent");
        }
        SetConsoleCtrlHandler(onControl, TRUE);
        thread_ = std::thread([this] { watch(); });
    }

    ~Impl() {
        SetConsoleCtrlHandler(onControl, FALSE);
        SetEvent(quit_);
        thread_.join();
        CloseHandle(quit_);
        CloseHandle(gWake);
        gWake = nullptr;
    }

    bool interrupted() const { return gInterrupted.load(); }
    // The status a shell gives a program ended by Ctrl-C (128 + SIGINT), as on other systems.
    int exitStatus() const { return 130; }

   private:
    void watch() {
        DWORD timeout = INFINITE;  // until the first interrupt, then repeat every 100 ms
        const HANDLE events[2] = {quit_, gWake};
        for (;;) {
            const DWORD woken = WaitForMultipleObjects(2, events, FALSE, timeout);
            if (woken == WAIT_OBJECT_0) return;
            if (woken == WAIT_FAILED) return;
            if (interrupted()) {
                onInterrupt_();
                timeout = 100;
            }
        }
    }

    std::function<void()> onInterrupt_;
    HANDLE quit_ = nullptr;
    std::thread thread_;
};

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt)
    : impl_(std::make_unique<Impl>(std::move(onInterrupt))) {}
InterruptWatcher::~InterruptWatcher() = default;
bool InterruptWatcher::interrupted() const { return impl_->interrupted(); }
int InterruptWatcher::exitStatus() const { return impl_->exitStatus(); }

void removeFileOnQuit(const std::filesystem::path& path) {
    gQuitFileSet = false;
    const std::wstring& text = path.native();
    if (text.size() >= sizeof gQuitFile / sizeof gQuitFile[0]) return;
    std::wmemcpy(gQuitFile, text.c_str(), text.size() + 1);
    gQuitFileSet = true;
}

void forgetFileOnQuit() { gQuitFileSet = false; }

// Windows has no such signal: a write to a closed pipe fails by itself.
void ignoreBrokenPipes() {}

}  // namespace quarn::cli
