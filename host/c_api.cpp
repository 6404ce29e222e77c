// The C interface: each entry point checks its arguments, forwards to the native benchmark
// object and reports failures as a status through guardedCall.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "benchmark/picture_verification.h"
#include "benchmark/quarn_benchmark.h"
#include "driver/processor_placement.h"
#include "host/call_guard.h"
#include "host/handle_registry.h"
#include "platform/cpu_id.h"
#include "platform/processors.h"
#include "quarn/quarn.h"
#include "tracer/isa.h"

#ifndef QUARN_VERSION_STRING
#error "QUARN_VERSION_STRING (the library version) must be defined by the build"
#endif
#ifndef QUARN_VERSION_NUMBER
#error "QUARN_VERSION_NUMBER (major * 10000 + minor * 100 + patch) must be defined by the build"
#endif
#ifndef QUARN_EXPECTED_VENDOR
#error "QUARN_EXPECTED_VENDOR (the 12-character processor vendor string) must be defined"
#endif

// The opaque handle of the header is a number of the handle registry, never an address;
// quarn_benchmark is never defined.

namespace {

using Native::host::guardedCall;
using Native::host::handleRegistry;
using Native::host::setLastError;

using ObjectRef = std::shared_ptr<Native::QuarnBenchmark>;

// The live object of a non-null handle, held for as long as the caller keeps the reference;
// inside guardedCall, since the look-up locks.
ObjectRef live(const quarn_benchmark* handle, const char* call) {
    // The shared reference keeps the object alive for the whole call even if quarn_destroy removes
    // the handle meanwhile; quarn_destroy waits for references like this one to go.
    ObjectRef object = handleRegistry().find(handle);
    // The exception is meant for guardedCall, which turns it into QUARN_ERROR_INVALID_ARGUMENT.
    // Called outside it, this function would let an exception cross the C boundary.
    if (object == nullptr) throw Native::host::InvalidHandle{call};
    return object;
}

// For the accessors, which have no status: null for a handle of no live object.
ObjectRef liveOrNull(const quarn_benchmark* handle) noexcept {
    // A null handle is answered without a look-up, so it needs no lock.
    if (handle == nullptr) return nullptr;
    try {
        return handleRegistry().find(handle);
    } catch (...) {
        // The function is noexcept, so an exception leaving the look-up would end the process. A
        // failed look-up therefore reads like an unknown handle, and the accessor gives its
        // neutral value.
        return nullptr;
    }
}

// Serves out-of-range values as well as nulls. These refusals happen before guardedCall, so the
// thread's previous failure has to be cleared here; the system code is 0 because no system call
// was involved.
quarn_status nullArgument(const char* what) {
    Native::host::clearLastError();
    return setLastError(QUARN_ERROR_INVALID_ARGUMENT, 0, what);
}

// Event types and the handler signature must stay those of the native protocol, since the
// handler pointer is handed through unchanged.
static_assert(QUARN_PROGRESS_EVENT == Native::PROGRESS_EVENT);
static_assert(QUARN_LOG_MESSAGE == Native::LOG_MESSAGE);
static_assert(std::is_same_v<quarn_event_handler, Native::EventHandlerFn>);
// The first forms of the structs are these; a later field goes after the last one, and the
// minimum sizes stay.
static_assert(sizeof(quarn_worker_report) == QUARN_WORKER_REPORT_MIN_SIZE);
static_assert(sizeof(quarn_run_report) == QUARN_RUN_REPORT_MIN_SIZE);
static_assert(sizeof(quarn_picture_verdict) == QUARN_PICTURE_VERDICT_MIN_SIZE);
// The entry points refuse a caller's size above QUARN_MAX_STRUCT_SIZE, so the library's own
// structs have to stay within it, or a caller passing plain sizeof would be turned away.
static_assert(sizeof(quarn_run_report) <= QUARN_MAX_STRUCT_SIZE &&
              sizeof(quarn_picture_verdict) <= QUARN_MAX_STRUCT_SIZE &&
              sizeof(quarn_worker_report) <= QUARN_MAX_STRUCT_SIZE);
static_assert(QUARN_VERSION == QUARN_VERSION_NUMBER,
              "the header's version and the build's (read from the header) differ");

// Copies a filled struct into the caller's, whose form has `callerSize` bytes: the common part
// is copied, and what the caller's form has beyond this one is zeroed. The size field stays
// the caller's.
template <typename Struct>
void copyOut(const Struct& filled, void* caller, std::size_t callerSize) {
    // callerSize must be at least sizeof(std::size_t), or the subtraction below would wrap round
    // to a huge length; the callers ensure it by checking the minimum size first. With 8-byte
    // sizes, a 64-byte Struct and a caller's form of 80 bytes, 56 bytes are copied from offset 8
    // and the last 16 are zeroed.
    const std::size_t common = std::min(callerSize, sizeof(Struct));
    auto* bytes = static_cast<unsigned char*>(caller);
    // Both sides start after the leading size field. The filled struct's own size is left at zero
    // by the callers, so copying it would wipe out what the caller stored there.
    std::memcpy(bytes + sizeof(std::size_t),
                reinterpret_cast<const unsigned char*>(&filled) + sizeof(std::size_t),
                common - sizeof(std::size_t));
    // A caller built with a longer form of the struct reads zeros in the fields this library does
    // not know, instead of whatever its memory held before.
    if (callerSize > sizeof(Struct))
        std::memset(bytes + sizeof(Struct), 0, callerSize - sizeof(Struct));
}
static_assert(QUARN_MAX_PROCESSOR_GROUPS == Native::GroupTable::kMaxGroups);
// Every worker number and every pause fits the settings' 32-bit fields.
static_assert(QUARN_MAX_WORKERS <= INT32_MAX && QUARN_MAX_ROW_PAUSE_MILLISECONDS <= INT32_MAX);
// quarn_get_run_report casts LaunchEnd straight to quarn_outcome, so the numbers on both sides
// must agree; renumbering one alone would report a wrong outcome.
static_assert(QUARN_OUTCOME_FAILED == static_cast<int>(Native::LaunchEnd::failed) &&
              QUARN_OUTCOME_GAVE_UP == static_cast<int>(Native::LaunchEnd::gaveUp) &&
              QUARN_OUTCOME_REFUSED_RUN_IN_PROGRESS ==
                  static_cast<int>(Native::LaunchEnd::refusedRunInProgress) &&
              QUARN_OUTCOME_STOPPED == static_cast<int>(Native::LaunchEnd::stopped));

// Fills the caller's verdict and its wrong-row list from a comparison.
void copyVerdict(const Native::PictureVerdict& from, quarn_picture_verdict& caller,
                 uint64_t* wrongRows, size_t capacity) {
    // Filled locally and handed over by copyOut at the end, because the caller's struct may have
    // another length than this form and its size field must survive.
    quarn_picture_verdict to{};
    to.verified = from.verified() ? 1 : 0;
    to.size_matches = from.sizeMatches ? 1 : 0;
    to.width = from.width;
    to.height = from.height;
    // The full count, whatever the capacity: with 10 wrong rows and room for 4, this says 10 while
    // four entries are written, which tells the caller that the list was cut.
    to.wrong_rows = from.wrongRows.size();
    to.first_wrong_row = from.wrongRows.empty() ? -1 : static_cast<int64_t>(from.wrongRows.front());
    std::fill(std::begin(to.sha256), std::end(to.sha256), '\0');
    // At most one character less than the buffer holds is copied, so the zero fill above leaves a
    // terminator even when the text is too long.
    std::copy_n(from.sha256.begin(), std::min(from.sha256.size(), sizeof to.sha256 - 1), to.sha256);
    // With a capacity of 0 nothing is written, which is why wrongRows may be null then.
    std::copy_n(from.wrongRows.begin(), std::min(capacity, from.wrongRows.size()), wrongRows);
    copyOut(to, &caller, caller.size);
}

// The checks every verification call makes of its output arguments; null when they pass.
const char* verdictArgumentError(const quarn_picture_verdict* verdict, const uint64_t* wrongRows,
                                 size_t capacity) {
    // The null test has to come first, since the next ones read the struct. The texts name no
    // entry point because two of them share these checks.
    if (verdict == nullptr) return "verdict is null";
    if (verdict->size < QUARN_PICTURE_VERDICT_MIN_SIZE) {
        return "verdict->size is below QUARN_PICTURE_VERDICT_MIN_SIZE";
    }
    // copyOut zeroes everything between the known struct and the stated size, so a size field the
    // caller forgot to set could make it write far past the struct. The limit turns most such
    // values into an error.
    if (verdict->size > QUARN_MAX_STRUCT_SIZE) {
        return "verdict->size is above QUARN_MAX_STRUCT_SIZE (1024)";
    }
    if (wrongRows == nullptr && capacity != 0) return "wrong_rows is null but capacity is not 0";
    return nullptr;
}

}  // namespace

extern "C" {

const char* quarn_get_version(void) { return QUARN_VERSION_STRING; }

// Describes the calling thread's last failure only. Accessors without a status, such as
// quarn_get_image_width, do not go through guardedCall and leave an earlier failure in place.
const char* quarn_get_last_error_message(void) { return Native::host::lastErrorMessage(); }

int32_t quarn_get_last_error_code(void) { return Native::host::lastErrorCode(); }

quarn_status quarn_create(quarn_benchmark** out) {
    if (out == nullptr) return nullArgument("quarn_create: out is null");
    *out = nullptr;
    // The assignment happens only after construction and registration have both succeeded, so
    // after a failure *out is still null, a value quarn_destroy accepts.
    return guardedCall(
        [&] { *out = handleRegistry().add(std::make_unique<Native::QuarnBenchmark>()); });
}

void quarn_destroy(quarn_benchmark* benchmark) {
    if (benchmark == nullptr) return;
    try {
        // From here on no new call reaches the object; those in progress hold it.
        ObjectRef object = handleRegistry().remove(benchmark);
        // The registry had no object for this handle, so there is nothing to stop or wait for, and
        // no status to say so with.
        if (object == nullptr) return;
        // The stop is requested before the thread is looked at, so that a destroy from the run's
        // own callback ends that run too, although it does not wait for it.
        object->Stop();
        // Inside the object's own run (from its callback) nothing may be waited for, since
        // the run waits for this very thread: the Launch in progress lets the object go when
        // it returns. Elsewhere the calls in progress are waited for, a run among them ending
        // within moments of the stop; the stop is repeated, since one that comes before the
        // run has really begun is forgotten.
        if (!object->OnOwnRunThread()) {
            // One reference is this function's own; every further one belongs to a call in
            // progress, so a launch and a getter under way make the count 3. Since the handle is
            // already out of the registry, no new call can raise it and the loop waits for it to
            // fall to 1.
            while (object.use_count() > 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                object->Stop();
            }
        }
        // Destroyed here, outside the registry's lock, unless a call still holds it.
    } catch (...) {
        // The registry could not be locked: the object stays, and nothing else can be done
        // without a status to report.
    }
}

quarn_status quarn_set_affinity(quarn_benchmark* benchmark, const uint64_t* processors,
                                size_t count) {
    if (benchmark == nullptr) return nullArgument("quarn_set_affinity: benchmark is null");
    // A null pointer with a count of 0 is allowed and hands SetAffinity an empty list.
    if (processors == nullptr && count != 0) {
        return nullArgument("quarn_set_affinity: processors is null but count is not 0");
    }
    // Checked before any memory is reserved, so an absurd count is reported as an invalid argument
    // and not as a lack of memory.
    if (count > QUARN_MAX_WORKERS) {
        return nullArgument("quarn_set_affinity: more than QUARN_MAX_WORKERS (4096) processors");
    }
    return guardedCall([&] {
        const ObjectRef object = live(benchmark, "quarn_set_affinity");
        // Room for the copy first, before anything is read: no pointer past the caller's list
        // is ever formed.
        std::vector<std::uint64_t> list;
        list.reserve(count);
        list.assign(processors, processors + count);
        object->SetAffinity(list);
    });
}

quarn_status quarn_get_affinity(const quarn_benchmark* benchmark, uint64_t* processors,
                                size_t capacity, size_t* count) {
    if (benchmark == nullptr) return nullArgument("quarn_get_affinity: benchmark is null");
    if (count == nullptr) return nullArgument("quarn_get_affinity: count is null");
    if (processors == nullptr && capacity != 0) {
        return nullArgument("quarn_get_affinity: processors is null but capacity is not 0");
    }
    return guardedCall([&] {
        // The list is a separate copy, since the reference from live is released at the end of
        // this statement and the object may be gone afterwards.
        const std::vector<std::uint64_t> list = live(benchmark, "quarn_get_affinity")->Affinity();
        // At most capacity entries are written while count receives the full length. A caller can
        // ask with a capacity of 0 first, but should compare the count again after the second
        // call, as the list may have been set anew in between.
        std::copy_n(list.begin(), std::min(capacity, list.size()), processors);
        *count = list.size();
    });
}

quarn_status quarn_is_running(const quarn_benchmark* benchmark, int* running) {
    if (benchmark == nullptr) return nullArgument("quarn_is_running: benchmark is null");
    if (running == nullptr) return nullArgument("quarn_is_running: running is null");
    return guardedCall(
        [&] { *running = live(benchmark, "quarn_is_running")->IsRunning() ? 1 : 0; });
}

quarn_status quarn_launch(quarn_benchmark* benchmark, float* score) {
    if (benchmark == nullptr) return nullArgument("quarn_launch: benchmark is null");
    if (score == nullptr) return nullArgument("quarn_launch: score is null");
    *score = -1.0f;
    // Declared outside the guarded body so that the object can still be reached, and is still
    // held, when a failure is noted below. If quarn_destroy was called from the run's callback,
    // the object lives until this reference goes.
    ObjectRef object;
    const quarn_status status = guardedCall([&] {
        object = live(benchmark, "quarn_launch");
        *score = object->Launch();
    });
    // An empty object means the handle itself was refused: no launch took place and there is no
    // record to add to. The code and message are read here, before another guarded call on this
    // thread clears them.
    if (status != QUARN_OK && object) {
        try {
            object->NoteLaunchFailed(status, Native::host::lastErrorCode(),
                                     Native::host::lastErrorMessage());
        } catch (...) {
            // The status says it all; the report keeps the run's other figures.
        }
    }
    return status;
}

quarn_status quarn_set_event_handler(quarn_benchmark* benchmark, quarn_event_handler handler,
                                     void* user) {
    if (benchmark == nullptr) return nullArgument("quarn_set_event_handler: benchmark is null");
    // A null handler is not refused but passed on like any other; user travels beside it
    // unchanged.
    return guardedCall(
        [&] { live(benchmark, "quarn_set_event_handler")->SetEventHandler(handler, user); });
}

quarn_status quarn_get_run_report(const quarn_benchmark* benchmark, quarn_run_report* callerReport,
                                  quarn_worker_report* workers, size_t worker_size,
                                  size_t capacity) {
    if (benchmark == nullptr) return nullArgument("quarn_get_run_report: benchmark is null");
    if (callerReport == nullptr) return nullArgument("quarn_get_run_report: report is null");
    if (callerReport->size < QUARN_RUN_REPORT_MIN_SIZE) {
        return nullArgument(
            "quarn_get_run_report: report->size is below QUARN_RUN_REPORT_MIN_SIZE");
    }
    if (callerReport->size > QUARN_MAX_STRUCT_SIZE) {
        return nullArgument(
            "quarn_get_run_report: report->size is above QUARN_MAX_STRUCT_SIZE (1024)");
    }
    // A caller who wants the totals alone passes null and a capacity of 0; worker_size is then not
    // looked at.
    if (workers == nullptr && capacity != 0) {
        return nullArgument("quarn_get_run_report: workers is null but capacity is not 0");
    }
    if (capacity != 0 && worker_size < QUARN_WORKER_REPORT_MIN_SIZE) {
        return nullArgument(
            "quarn_get_run_report: worker_size is below QUARN_WORKER_REPORT_MIN_SIZE");
    }
    if (capacity != 0 && worker_size > QUARN_MAX_STRUCT_SIZE) {
        return nullArgument(
            "quarn_get_run_report: worker_size is above QUARN_MAX_STRUCT_SIZE (1024)");
    }
    return guardedCall([&] {
        // Works on its own copy of the record, so the totals and the worker entries come from one
        // and the same launch. Nothing of the caller's memory has been written yet if the look-up
        // or this call throws.
        const Native::LaunchRecord launch = live(benchmark, "quarn_get_run_report")->LastLaunch();
        quarn_run_report filled{};
        quarn_run_report* const report = &filled;
        report->outcome = static_cast<quarn_outcome>(launch.end);
        // The record's status counts only for a failed launch. A run that was stopped, gave up or
        // was refused reports QUARN_OK here, and the outcome field tells them apart.
        report->status = launch.end == Native::LaunchEnd::failed
                             ? static_cast<quarn_status>(launch.status)
                             : QUARN_OK;
        report->system_error = launch.systemError;
        report->score = launch.score;
        // Counts all workers of the record, even those that do not fit into the caller's array.
        report->workers = launch.workers.size();
        report->instruction_set =
            launch.instructionSet != nullptr ? launch.instructionSet : quarn_get_instruction_set();
        std::copy_n(launch.message.begin(),
                    std::min(launch.message.size(), sizeof report->message - 1), report->message);
        // The minimum needs a first value: it starts at 0, and taking std::min against that would
        // always give 0. The first started worker sets it, later ones lower it.
        bool anyStarted = false;
        for (size_t i = 0; i < launch.workers.size(); ++i) {
            const Native::WorkerRecord& w = launch.workers[i];
            // The totals cover every worker, whatever the capacity. Three started workers busy for
            // 30, 20 and 40 ns give a total of 90, a maximum of 40 and a minimum of 20, even with
            // room for only two entries.
            report->total_busy_ns += w.busyNs;
            report->rows += static_cast<uint64_t>(w.rows);
            if (w.busyNs > report->max_busy_ns) report->max_busy_ns = w.busyNs;
            if (w.started) {
                report->min_busy_ns =
                    anyStarted ? std::min(report->min_busy_ns, w.busyNs) : w.busyNs;
                anyStarted = true;
                ++report->workers_started;
                // Counts workers, not rows: one that was both placed elsewhere and finished work
                // off its processor adds 1.
                if (!w.placedAsAsked || w.rowsOffProcessor > 0) ++report->workers_misplaced;
            }
            if (i < capacity) {
                quarn_worker_report out{};
                out.processor = w.processor;
                out.index_in_group = w.indexInGroup;
                out.busy_ns = w.busyNs;
                out.rows = w.rows;
                out.group = w.group;
                out.started = w.started ? 1 : 0;
                out.placed_as_asked = w.placedAsAsked ? 1 : 0;
                out.rows_off_processor = w.rowsOffProcessor;
                // The caller's elements are worker_size bytes apart; the first field of an
                // element is no size, so the whole common part is copied.
                unsigned char* element =
                    reinterpret_cast<unsigned char*>(workers) + i * worker_size;
                // The step between elements is the caller's worker_size, not this struct's size.
                // If the struct had 48 bytes and worker_size were 64, element 2 would start at
                // byte 128, receive 48 bytes and have its last 16 zeroed below.
                std::memcpy(element, &out, std::min(worker_size, sizeof out));
                if (worker_size > sizeof out)
                    std::memset(element + sizeof out, 0, worker_size - sizeof out);
            }
        }
        copyOut(filled, callerReport, callerReport->size);
    });
}

quarn_status quarn_stop(quarn_benchmark* benchmark) {
    if (benchmark == nullptr) return nullArgument("quarn_stop: benchmark is null");
    // A stop that arrives before the run has really begun is forgotten, so a caller racing with a
    // launch may have to repeat it, as quarn_destroy does.
    return guardedCall([&] { live(benchmark, "quarn_stop")->Stop(); });
}

uint64_t quarn_get_image_width(const quarn_benchmark* benchmark) {
    const ObjectRef object = liveOrNull(benchmark);
    // A null or dead handle gives 0, which cannot be told from a picture of no width; a call with
    // a status, such as quarn_is_running, makes the difference visible.
    return object == nullptr ? 0 : object->getImage().width();
}

uint64_t quarn_get_image_height(const quarn_benchmark* benchmark) {
    const ObjectRef object = liveOrNull(benchmark);
    return object == nullptr ? 0 : object->getImage().height();
}

unsigned char* quarn_get_image_ptr(const quarn_benchmark* benchmark) {
    const ObjectRef object = liveOrNull(benchmark);
    // The returned address holds no reference: the object is let go when this function returns, so
    // the pointer must not be used after quarn_destroy.
    return object == nullptr ? nullptr : object->getImage().ptr();
}

quarn_status quarn_set_row_owner_recording(quarn_benchmark* benchmark, int enable) {
    if (benchmark == nullptr)
        return nullArgument("quarn_set_row_owner_recording: benchmark is null");
    return guardedCall(
        [&] { live(benchmark, "quarn_set_row_owner_recording")->SetRecordRowOwners(enable != 0); });
}

quarn_status quarn_set_row_pause(quarn_benchmark* benchmark, uint32_t milliseconds) {
    if (benchmark == nullptr) return nullArgument("quarn_set_row_pause: benchmark is null");
    if (milliseconds > QUARN_MAX_ROW_PAUSE_MILLISECONDS) {
        return nullArgument(
            "quarn_set_row_pause: more than QUARN_MAX_ROW_PAUSE_MILLISECONDS (60000) ms");
    }
    return guardedCall([&] { live(benchmark, "quarn_set_row_pause")->SetRowPause(milliseconds); });
}

quarn_status quarn_set_scene_variant(quarn_benchmark* benchmark, uint64_t variant) {
    if (benchmark == nullptr) return nullArgument("quarn_set_scene_variant: benchmark is null");
    return guardedCall(
        [&] { live(benchmark, "quarn_set_scene_variant")->SetSceneVariant(variant); });
}

quarn_status quarn_get_scene_variant(const quarn_benchmark* benchmark, uint64_t* variant) {
    if (benchmark == nullptr) return nullArgument("quarn_get_scene_variant: benchmark is null");
    if (variant == nullptr) return nullArgument("quarn_get_scene_variant: variant is null");
    return guardedCall(
        [&] { *variant = live(benchmark, "quarn_get_scene_variant")->SceneVariant(); });
}

quarn_status quarn_set_row_plan(quarn_benchmark* benchmark, const int32_t* workers, uint64_t rows) {
    if (benchmark == nullptr) return nullArgument("quarn_set_row_plan: benchmark is null");
    if (workers == nullptr && rows != 0) {
        return nullArgument("quarn_set_row_plan: workers is null but rows is not 0");
    }
    return guardedCall([&] {
        const ObjectRef object = live(benchmark, "quarn_set_row_plan");
        // The height is known only once the object has been found, so the length check sits inside
        // the guarded body, unlike the other argument checks.
        const auto height = static_cast<std::uint64_t>(object->getSettings().height);
        // A length of 0 passes and hands over an empty plan.
        if (rows != 0 && rows != height) {
            // guardedCall turns this into QUARN_ERROR_INVALID_ARGUMENT with this text. For a
            // height of 1080 and 1000 entries it reads "one entry per row (1080), not 1000".
            throw Native::InvalidRunSettings("quarn_set_row_plan: a plan has one entry per row (" +
                                             std::to_string(height) + "), not " +
                                             std::to_string(rows));
        }
        // The length is checked before the caller's array is read.
        std::vector<std::int32_t> plan(workers, workers + rows);
        object->SetRowPlan(std::move(plan));
    });
}

quarn_status quarn_set_instruction_set(quarn_benchmark* benchmark, uint32_t index) {
    if (benchmark == nullptr) return nullArgument("quarn_set_instruction_set: benchmark is null");
    // This test must precede the next one, which uses index to read kIsaForms; the special value
    // QUARN_INSTRUCTION_SET_PROCESS is no position in that table and skips both.
    if (index != QUARN_INSTRUCTION_SET_PROCESS && index >= Native::kIsaFormCount) {
        return nullArgument("quarn_set_instruction_set: no form of that index");
    }
    // Refused here because running instructions the processor lacks would end the process in the
    // middle of a run, where no status could report it.
    if (index != QUARN_INSTRUCTION_SET_PROCESS &&
        !Native::isaSupported(Native::kIsaForms[index].isa)) {
        return nullArgument(
            "quarn_set_instruction_set: this processor or its operating system cannot run that "
            "form");
    }
    return guardedCall([&] {
        // The index is a position in kIsaForms, while the object takes the isa value stored there,
        // with -1 for the process's own choice.
        live(benchmark, "quarn_set_instruction_set")
            ->SetInstructionSet(index == QUARN_INSTRUCTION_SET_PROCESS
                                    ? -1
                                    : static_cast<std::int32_t>(Native::kIsaForms[index].isa));
    });
}

int32_t quarn_get_row_owner(const quarn_benchmark* benchmark, uint64_t row) {
    const ObjectRef object = liveOrNull(benchmark);
    return object == nullptr ? -1 : object->RowOwner(row);
}

int32_t quarn_get_worker_started(const quarn_benchmark* benchmark, uint64_t slot) {
    // liveOrNull cannot throw, but WorkerStarted can, and without guardedCall the exception has to
    // be caught here.
    try {
        const ObjectRef object = liveOrNull(benchmark);
        return object == nullptr ? -1 : object->WorkerStarted(slot);
    } catch (...) {
        return -1;  // the run state could not be locked
    }
}

uint32_t quarn_get_processor_group_count(void) {
    return Native::platform::activeProcessorGroupCount();
}

uint32_t quarn_get_processor_group_size(uint32_t group) {
    // Without this test the narrowing below would wrap: group 65536 would become 0 and report the
    // size of group 0.
    if (group > UINT16_MAX) return 0;
    return Native::platform::activeProcessorCount(static_cast<std::uint16_t>(group));
}

const char* quarn_get_expected_vendor(void) { return QUARN_EXPECTED_VENDOR; }

const char* quarn_get_cpu_vendor(void) {
    // The vendor cannot change while the process runs: read it once, NUL-terminated.
    static const std::array<char, 13> text = [] {
        // Twelve characters of vendor text and one for the terminator, which the zero
        // initialisation supplies.
        std::array<char, 13> chars{};
        const std::array<char, 12> vendor = Native::platform::cpuVendor();
        std::copy(vendor.begin(), vendor.end(), chars.begin());
        return chars;
    }();
    // The array is static, so the pointer stays valid after the call and the caller must not free
    // it.
    return text.data();
}

quarn_status quarn_verify_picture(const quarn_benchmark* benchmark, quarn_picture_verdict* verdict,
                                  uint64_t* wrong_rows, size_t capacity) {
    if (benchmark == nullptr) return nullArgument("quarn_verify_picture: benchmark is null");
    if (const char* error = verdictArgumentError(verdict, wrong_rows, capacity)) {
        Native::host::clearLastError();
        return setLastError(QUARN_ERROR_INVALID_ARGUMENT, 0, error);
    }
    return guardedCall([&] {
        // Held by name until the comparison is over, since image below refers into the object.
        const ObjectRef object = live(benchmark, "quarn_verify_picture");
        const Native::RgbImage& image = object->getImage();
        copyVerdict(Native::verifyPicture(image.ptr(), image.width(), image.height()), *verdict,
                    wrong_rows, capacity);
    });
}

quarn_status quarn_verify_pixels(const unsigned char* pixels, uint64_t width, uint64_t height,
                                 quarn_picture_verdict* verdict, uint64_t* wrong_rows,
                                 size_t capacity) {
    if (const char* error = verdictArgumentError(verdict, wrong_rows, capacity)) {
        Native::host::clearLastError();
        return setLastError(QUARN_ERROR_INVALID_ARGUMENT, 0, error);
    }
    // The byte count must fit in memory's address range before anything is read.
    if (width != 0 && height > SIZE_MAX / 3 / width) {
        return nullArgument("quarn_verify_pixels: width x height pixels do not fit in memory");
    }
    if (pixels == nullptr && width != 0 && height != 0) {
        return nullArgument("quarn_verify_pixels: pixels is null but the picture is not empty");
    }
    return guardedCall([&] {
        // The comparison is finished before copyVerdict writes anything, so if it throws, the
        // caller's verdict and list are untouched.
        copyVerdict(Native::verifyPicture(pixels, width, height), *verdict, wrong_rows, capacity);
    });
}

const char* quarn_get_reference_sha256(void) { return Native::kReferencePicture.sha256; }

const char* quarn_get_instruction_set(void) { return Native::isaName(Native::activeIsa()); }

uint32_t quarn_get_instruction_set_count(void) {
    return static_cast<uint32_t>(Native::kIsaFormCount);
}

const char* quarn_get_instruction_set_name(uint32_t index) {
    // An index past the end gives null, so a caller can also walk the names until null comes back.
    return index < Native::kIsaFormCount ? Native::kIsaForms[index].name : nullptr;
}

int32_t quarn_is_instruction_set_supported(uint32_t index) {
    // -1 means that there is no such form, as distinct from 0 for one that exists but cannot run
    // here.
    if (index >= Native::kIsaFormCount) return -1;
    return Native::isaSupported(Native::kIsaForms[index].isa) ? 1 : 0;
}

const char* quarn_get_status_name(quarn_status status) {
    // A C caller can pass any integer as a status; a value that matches no case leaves the switch
    // and gets the text after it.
    switch (status) {
        case QUARN_OK:
            return "success";
        case QUARN_ERROR_INVALID_ARGUMENT:
            return "invalid argument";
        case QUARN_ERROR_OUT_OF_MEMORY:
            return "out of memory";
        case QUARN_ERROR_SYSTEM:
            return "operating-system failure";
        case QUARN_ERROR_OTHER:
            return "other failure";
    }
    return "unknown status";
}

int32_t quarn_get_version_number(void) { return QUARN_VERSION_NUMBER; }

}  // extern "C"
