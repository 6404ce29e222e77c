/*
 * Makes and destroys thread start records in memory from a replaceable allocator, which keeps
 * allocation and construction separate steps.
 */
#include "driver/thread_start.h"

#include <new>

namespace Native {

namespace {

void* heapAllocate(std::size_t size) { return ::operator new(size, std::nothrow); }

void heapRelease(void* memory) { ::operator delete(memory); }

}  // namespace

ThreadStartAllocator& threadStartAllocator() {
    static ThreadStartAllocator allocator{&heapAllocate, &heapRelease};
    return allocator;
}

ThreadStart* newThreadStart(const ThreadStart& values) {
    void* memory = threadStartAllocator().allocate(sizeof(ThreadStart));
    if (!memory) return nullptr;
    return new (memory) ThreadStart(values);
}

void deleteThreadStart(ThreadStart* start) {
    if (!start) return;
    // Placement new built the record, so its destructor is run by hand before the memory goes
    // back.
    start->~ThreadStart();
    threadStartAllocator().release(start);
}

}  // namespace Native
