/*
 * Replaces the global operator new and delete, pthread_mutex_lock and pthread_create, and makes
 * them fail when armed. The quarn_fault functions set flags and a counter; the replacements use
 * these up as they fail and otherwise go on to malloc or the next definition of the function. Lock
 * and thread failures hit only calls made from the quarn library, while an armed allocation
 * failure hits whichever code allocates next. A test therefore arms directly before the call it
 * wants to fail and disarms afterwards.
 */
#include "fault_injection.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The two thread_local flags concern the arming thread only; the two atomics are shared, because
// any thread may use them up.
thread_local bool failNextAllocation = false;
thread_local int failNextLockWith = 0;
std::atomic<bool> failNextAllocationAnywhere{false};
std::atomic<int> failThreadCreations{0};

void* allocate(std::size_t size) {
    if (failNextAllocation) {
        // Cleared before the throw, so that allocations made while the error is handled succeed.
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    // The exchange reads and clears in one step, so of two threads allocating at once only one
    // fails.
    if (failNextAllocationAnywhere.exchange(false)) throw std::bad_alloc();
    // operator new never returns null: a size of 0 still gets a distinct block.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// True when `address` is code of the quarn library, so that locks taken by the managed
// runtime or the C library around the test are never the ones that fail.
bool isLibraryCode(const void* address) {
    Dl_info info;
    // An address that belongs to no known module counts as foreign, and its call goes through.
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
    const char* base = std::strrchr(info.dli_fname, '/');
    base = base == nullptr ? info.dli_fname : base + 1;
    // Only the first 11 characters of the file name are compared, so a versioned name such as
    // libquarn.so.1 matches too.
    return std::strncmp(base, "libquarn.so", 11) == 0;
}

// True when the process-wide definition of `symbol` lies in the module holding this file.
bool resolvesHere(const char* symbol) {
    Dl_info found;
    Dl_info here;
    void* address = dlsym(RTLD_DEFAULT, symbol);
    return address != nullptr && dladdr(address, &found) != 0 &&
           dladdr(reinterpret_cast<void*>(&isLibraryCode), &here) != 0 &&
           found.dli_fbase == here.dli_fbase;
}

using LockFn = int (*)(pthread_mutex_t*);

LockFn realLock() {
    // RTLD_NEXT looks behind this module. An ordinary lookup could find the replacement itself,
    // which would then call itself without end.
    static LockFn next = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return next;
}

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
CreateFn realCreate() {
    static CreateFn next = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        // An armed failure reaches this form as well, as a null result instead of an exception.
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Blocks come from malloc, so every form of delete has to hand them to free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    // The return address must be taken here, in the replacement itself, where it points into the
    // direct caller. An error of 0 means nothing is armed.
    if (failNextLockWith != 0 && isLibraryCode(__builtin_return_address(0))) {
        const int error = failNextLockWith;
        failNextLockWith = 0;
        return error;
    }
    return realLock()(mutex);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
    if (isLibraryCode(__builtin_return_address(0))) {
        int left = failThreadCreations.load();
        // A failed exchange reloads left, so the counter never drops below 0. With 2 armed and
        // three threads calling, exactly two get EAGAIN. After a successful exchange left still
        // holds the value before the decrement, hence the test for more than 0.
        while (left > 0 && !failThreadCreations.compare_exchange_weak(left, left - 1)) {
        }
        if (left > 0) return EAGAIN;
    }
    return realCreate()(thread, attributes, start, argument);
}

void quarn_fault_fail_thread_creations(int count) { failThreadCreations = count; }

// _Znwm is the mangled name of operator new(unsigned long).
int quarn_fault_active(void) {
    // The replacements are in use when the process resolves both names into this module.
    return resolvesHere("pthread_mutex_lock") && resolvesHere("_Znwm");
}

void quarn_fault_fail_next_allocation(void) { failNextAllocation = true; }

void quarn_fault_fail_next_allocation_anywhere(void) { failNextAllocationAnywhere = true; }

void quarn_fault_fail_next_lock(int error) { failNextLockWith = error; }

int quarn_fault_disarm(void) {
    // With an allocation armed and one of three thread failures used up, this returns 1 + 2 = 3.
    // The thread_local flags are those of the calling thread, so disarm on the thread that armed.
    const int left = (failNextAllocation ? 1 : 0) + (failNextLockWith != 0 ? 1 : 0) +
                     (failNextAllocationAnywhere.exchange(false) ? 1 : 0) +
                     failThreadCreations.exchange(0);
    failNextAllocation = false;
    failNextLockWith = 0;
    return left;
}

}  // extern "C"
