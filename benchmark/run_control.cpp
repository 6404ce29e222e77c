/*
 * Coordinates a run's threads through work stacks, counters and flags behind one mutex. Work is
 * pushed, optionally shuffled and split by planWork, and then counted by beginRun; workers pop
 * items until their stack is empty. A stop or a failure empties the stacks, so workers find no
 * further item, and wakes those waiting in waitForStop. The per-worker records outlive endRun and
 * reset, and stay readable until the next beginRun replaces them.
 */
#include "benchmark/run_control.h"

#include <chrono>
#include <random>
#include <utility>

#include "platform/clock.h"

namespace Native {

namespace {
using Lock = std::lock_guard<std::mutex>;

// One per thread: the run whose Launch this thread is inside, or null. It is compared as an
// address and not dereferenced.
thread_local const RunControl* markedRun = nullptr;
}  // namespace

// Keeps the mark it replaces, so that a nested mark gives the outer one back when it ends. Marks
// on one thread must therefore end in the reverse order of their creation.
RunThreadMark::RunThreadMark(const RunControl* runControl) : previous_(markedRun) {
    markedRun = runControl;
}

RunThreadMark::~RunThreadMark() { markedRun = previous_; }

// The null test matters: on an unmarked thread markedRun is null too, and a null argument would
// match it. The mark is compared first, which spares the marked thread the lock and the search
// through the workers.
bool RunThreadMark::onRunThread(RunControl* runControl) {
    return runControl != nullptr && (markedRun == runControl || runControl->isWorkerThread());
}

RunControl::RunControl(Clock clock) : clock_(clock ? clock : &platform::nowNs) { reset(); }

// Leaves claimed_ and threadStats_ alone: a claim taken before the reset still holds, and the last
// run's figures remain. A stop requested earlier is forgotten here.
void RunControl::reset() {
    Lock lock(mutex_);
    workStack_.clear();
    plannedStacks_.clear();
    planned_ = false;
    running_ = false;
    stopRequested_ = false;
    totalItems_ = 0;
    completedItems_ = 0;
    failure_ = nullptr;
}

void RunControl::pushWork(const WorkItem& item) {
    Lock lock(mutex_);
    workStack_.push_back(item);
}

void RunControl::shuffleWork(std::uint32_t seed) {
    Lock lock(mutex_);
    const auto n = static_cast<std::uint32_t>(workStack_.size());
    // Besides having nothing to reorder, an empty stack must not reach drawBelow, which divides by
    // n.
    if (n <= 1) return;
    std::mt19937 generator(seed);
    // Every step draws its partner from the whole range (not Fisher-Yates): the order this
    // gives decides the order in which rows are rendered and must be reproduced exactly.
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = drawBelow(generator, n);
        std::swap(workStack_[i], workStack_[j]);
    }
}

// Items are appended in stack order and later popped from the back. With rows 0, 1, 2 pushed in
// that order and owners {0, 1, 0}, slot 0 gets rows 0 and 2 and renders row 2 first.
void RunControl::planWork(const std::vector<std::int32_t>& owners, std::int32_t threadCount) {
    Lock lock(mutex_);
    std::vector<std::vector<WorkItem>> stacks(
        static_cast<std::size_t>(threadCount < 0 ? 0 : threadCount));
    for (const WorkItem& item : workStack_) {
        const auto row = static_cast<std::size_t>(item.firstRow);
        const std::int32_t slot = row < owners.size() ? owners[row] : -1;
        if (slot >= 0 && slot < threadCount) stacks[static_cast<std::size_t>(slot)].push_back(item);
    }
    workStack_.clear();
    plannedStacks_.swap(stacks);
    planned_ = true;
}

void RunControl::beginRun(std::int32_t threadCount) {
    Lock lock(mutex_);
    // Allocated before any member changes, so that a failing allocation leaves the run not marked
    // as running.
    std::vector<ThreadStats> fresh(static_cast<std::size_t>(threadCount < 0 ? 0 : threadCount));
    std::size_t items = workStack_.size();
    // Shared and planned items are added up without counting any twice, because planWork empties
    // the shared stack.
    for (const std::vector<WorkItem>& stack : plannedStacks_) items += stack.size();
    totalItems_ = static_cast<std::int32_t>(items);
    completedItems_ = 0;
    running_ = true;
    threadStats_.swap(fresh);
}

bool RunControl::popWork(WorkItem& out) {
    Lock lock(mutex_);
    if (workStack_.empty()) return false;
    out = workStack_.back();
    workStack_.pop_back();
    return true;
}

bool RunControl::popWork(std::int32_t i, WorkItem& out) {
    Lock lock(mutex_);
    std::vector<WorkItem>* stack = &workStack_;
    if (planned_) {
        // Under a plan, a worker whose own stack is empty gets false even while others still have
        // items; rows do not move between slots.
        if (i < 0 || static_cast<std::size_t>(i) >= plannedStacks_.size()) return false;
        stack = &plannedStacks_[static_cast<std::size_t>(i)];
    }
    if (stack->empty()) return false;
    out = stack->back();
    stack->pop_back();
    return true;
}

// With 10 items in total and 3 planned for this slot, the total falls to 7. Without a plan there
// are no own stacks, so it returns 0 and the shared items stay for the other workers.
std::int32_t RunControl::dropPlannedWork(std::int32_t i) {
    Lock lock(mutex_);
    if (i < 0 || static_cast<std::size_t>(i) >= plannedStacks_.size()) return 0;
    std::vector<WorkItem>& stack = plannedStacks_[static_cast<std::size_t>(i)];
    const auto dropped = static_cast<std::int32_t>(stack.size());
    stack.clear();
    totalItems_ -= dropped;
    return dropped;
}

void RunControl::dropAllWorkLocked() {
    workStack_.clear();
    for (std::vector<WorkItem>& stack : plannedStacks_) stack.clear();
}

bool RunControl::isStopRequested() {
    Lock lock(mutex_);
    return stopRequested_;
}

void RunControl::beginThreadWork(std::int32_t i) {
    Lock lock(mutex_);
    threadStats_[static_cast<std::size_t>(i)].startNs = clock_();
}

// Adds the time since this worker's last beginThreadWork, which must come first: a start at 100
// and an end at 350 add 250 ns and one workload.
void RunControl::endThreadWork(std::int32_t i) {
    Lock lock(mutex_);
    ThreadStats& stats = threadStats_[static_cast<std::size_t>(i)];
    stats.busyNs += clock_() - stats.startNs;
    stats.completedWorkloads += 1;
}

void RunControl::incrementCompleted() {
    Lock lock(mutex_);
    completedItems_ += 1;
}

std::int32_t RunControl::getTotalItems() {
    Lock lock(mutex_);
    return totalItems_;
}

std::int32_t RunControl::getCompletedItems() {
    Lock lock(mutex_);
    return completedItems_;
}

void RunControl::requestStop() {
    Lock lock(mutex_);
    dropAllWorkLocked();
    stopRequested_ = true;
    stopChanged_.notify_all();
}

bool RunControl::waitForStop(std::uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a stop requested before the wait began, which returns at once, and
    // wakeups without a stop, which go on waiting for the time left.
    return stopChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [this] { return stopRequested_; });
}

bool RunControl::isRunning() {
    Lock lock(mutex_);
    return running_;
}

void RunControl::endRun() {
    Lock lock(mutex_);
    running_ = false;
}

std::int32_t RunControl::threadCompletedWorkloads(std::int32_t i) {
    Lock lock(mutex_);
    return threadStats_[static_cast<std::size_t>(i)].completedWorkloads;
}

void RunControl::addWorkloadsOffProcessor(std::int32_t i, std::int32_t count) {
    Lock lock(mutex_);
    threadStats_[static_cast<std::size_t>(i)].workloadsOffProcessor += count;
}

std::int32_t RunControl::threadWorkloadsOffProcessor(std::int32_t i) {
    Lock lock(mutex_);
    return threadStats_[static_cast<std::size_t>(i)].workloadsOffProcessor;
}

double RunControl::threadBusySeconds(std::int32_t i) {
    Lock lock(mutex_);
    return static_cast<double>(threadStats_[static_cast<std::size_t>(i)].busyNs) / 1e9;
}

std::int64_t RunControl::threadBusyNs(std::int32_t i) {
    Lock lock(mutex_);
    return threadStats_[static_cast<std::size_t>(i)].busyNs;
}

double RunControl::maxBusySeconds() {
    Lock lock(mutex_);
    std::int64_t longest = 0;
    for (const ThreadStats& stats : threadStats_) {
        if (stats.busyNs > longest) longest = stats.busyNs;
    }
    return static_cast<double>(longest) / 1e9;
}

void RunControl::markThreadStarted(std::int32_t i) {
    Lock lock(mutex_);
    threadStats_[static_cast<std::size_t>(i)].started = true;
}

bool RunControl::threadStarted(std::int32_t i) {
    Lock lock(mutex_);
    return i >= 0 && static_cast<std::size_t>(i) < threadStats_.size() &&
           threadStats_[static_cast<std::size_t>(i)].started;
}

std::int32_t RunControl::threadCount() {
    Lock lock(mutex_);
    return static_cast<std::int32_t>(threadStats_.size());
}

void RunControl::enterWorkerThread(std::int32_t i) {
    Lock lock(mutex_);
    threadStats_[static_cast<std::size_t>(i)].thread = std::this_thread::get_id();
}

// Back to the id of no thread. The system may reuse the id of a finished thread, and an unrelated
// thread would then pass for this worker.
void RunControl::leaveWorkerThread(std::int32_t i) {
    Lock lock(mutex_);
    threadStats_[static_cast<std::size_t>(i)].thread = std::thread::id();
}

bool RunControl::isWorkerThread() {
    const std::thread::id self = std::this_thread::get_id();
    Lock lock(mutex_);
    for (const ThreadStats& stats : threadStats_) {
        if (stats.thread == self) return true;
    }
    return false;
}

void RunControl::failRun(std::exception_ptr failure) {
    Lock lock(mutex_);
    // The first failure is kept, since later ones may only follow from it. The rest acts like
    // requestStop, written out here because the mutex is already held and cannot be locked twice.
    if (!failure_) failure_ = std::move(failure);
    dropAllWorkLocked();
    stopRequested_ = true;
    stopChanged_.notify_all();
}

std::exception_ptr RunControl::takeFailure() {
    Lock lock(mutex_);
    std::exception_ptr failure = std::move(failure_);
    failure_ = nullptr;
    return failure;
}

bool RunControl::hasFailure() {
    Lock lock(mutex_);
    return failure_ != nullptr;
}

bool RunControl::tryClaimRun() {
    Lock lock(mutex_);
    // Both flags are needed: claimed_ covers the time from the claim to beginRun, and running_ the
    // time from there to endRun. beginRun does not clear the claim, so releaseClaim has to be
    // called before another run can be claimed.
    if (running_ || claimed_) return false;
    claimed_ = true;
    return true;
}

void RunControl::releaseClaim() {
    Lock lock(mutex_);
    claimed_ = false;
}

}  // namespace Native
