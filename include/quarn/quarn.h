/* quarn: a CPU benchmark that renders a fixed ray-traced scene on chosen processors.
 *
 * The C interface of the quarn library. Every function is safe to call with a null handle,
 * and with a handle that quarn_destroy has released or quarn_create never gave: it then returns
 * QUARN_ERROR_INVALID_ARGUMENT (the accessors without a status return what their comment
 * says). No C++ exception ever leaves these functions: a failure is returned as a status, and
 * quarn_get_last_error_message() / quarn_get_last_error_code() describe the last failure of the
 * calling thread. Every function that returns a status may also return QUARN_ERROR_SYSTEM
 * when the operating system fails a lock (its code in
 * quarn_get_last_error_code); the other statuses are listed with each function.
 *
 * Names: quarn_get_* reads, quarn_set_* changes a setting, quarn_is_* answers a question;
 * the rest are actions. A call that changes nothing takes a const handle.
 *
 * Structs the library fills carry their size in bytes in their first field, set by the caller:
 * a host built against an older, smaller form of a struct (at least its *_MIN_SIZE) gets the
 * fields its form has, and one built against a newer, larger form gets its extra fields
 * zeroed. So the library and its hosts can grow apart. A size (or an element size) above
 * QUARN_MAX_STRUCT_SIZE is refused with QUARN_ERROR_INVALID_ARGUMENT and nothing is written:
 * it is a size field that was never set. The library writes as many bytes as a size says, so
 * the caller's struct must really have them. */
#ifndef QUARN_QUARN_H
#define QUARN_QUARN_H

#include <stddef.h>
#include <stdint.h>

/* The version of this header and of the library built from it; quarn_get_version gives the
 * loaded library's. QUARN_VERSION compares as a number: major * 10000 + minor * 100 + patch.
 * The build reads the project's version from these lines. */
#define QUARN_VERSION_MAJOR 0
#define QUARN_VERSION_MINOR 2
#define QUARN_VERSION_PATCH 0
#define QUARN_VERSION \
    (QUARN_VERSION_MAJOR * 10000 + QUARN_VERSION_MINOR * 100 + QUARN_VERSION_PATCH)

/* QUARN_STATIC: the library's objects are linked into the program itself (its own tests and
 * tools), so nothing is imported from a DLL. */
#if defined(QUARN_STATIC)
#define QUARN_API
#elif defined(_WIN32)
#if defined(QUARN_BUILDING_LIBRARY)
#define QUARN_API __declspec(dllexport)
#else
#define QUARN_API __declspec(dllimport)
#endif
#else
#define QUARN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The most processor groups the library addresses: processor numbers count across groups 0 to
 * QUARN_MAX_PROCESSOR_GROUPS - 1 only. */
#define QUARN_MAX_PROCESSOR_GROUPS 4

/* The longest processor list quarn_set_affinity takes: one worker thread per entry. Far more
 * than any machine has processors (entries may repeat a processor), and few enough that every
 * worker's thread fits in a process. */
#define QUARN_MAX_WORKERS 4096

/* The longest pause after a row quarn_set_row_pause takes, in milliseconds (one minute). */
#define QUARN_MAX_ROW_PAUSE_MILLISECONDS 60000

/* The largest size of a struct the library fills, and of an element of an array of them, that
 * a caller may give: far above every form the structs will grow to. */
#define QUARN_MAX_STRUCT_SIZE 1024

/* One benchmark object. Opaque; created by quarn_create, released by quarn_destroy. */
typedef struct quarn_benchmark quarn_benchmark;

/* The kinds of event a handler receives (its `type`). */
typedef enum quarn_event_type {
    QUARN_PROGRESS_EVENT = 0, /* param1: percent of the run's work done; param2: null */
    QUARN_LOG_MESSAGE = 1     /* param1: 0; param2: one ASCII line, valid during the call */
} quarn_event_type;

/* Receives the events of a run with the pointer the host registered it with, one at a time,
 * on worker threads (progress) and on the thread inside quarn_launch (log lines and the final
 * 100 % progress event). `type` is a quarn_event_type. Every row a worker finishes gives one
 * progress event from that worker, sent under the run's callback lock: a worker that finishes
 * a row while the handler is busy waits for it, and both the handler's time and that wait
 * count in the worker's busy time, so a slow handler lowers the score. The count is read under
 * the lock, so percentages never go back; a run of 480 rows sends 480 of them, and a completed
 * run then 100 once more from quarn_launch. A row that was being rendered when a stop came is
 * finished and reported too. Numbers in log lines are plain ASCII with a '.' decimal point and
 * no grouping, whatever locale the host has set. A C++ handler that throws stops the run:
 * quarn_launch returns the failure once the run has ended, and the object stays usable; the
 * handler then gets no further event of the run. */
typedef void (*quarn_event_handler)(void* user, int32_t type, int32_t param1, const char* param2);

typedef enum quarn_status {
    QUARN_OK = 0,
    QUARN_ERROR_INVALID_ARGUMENT = 1, /* a null handle or output pointer */
    QUARN_ERROR_OUT_OF_MEMORY = 2,
    QUARN_ERROR_SYSTEM =
        3, /* an operating-system primitive failed; see quarn_get_last_error_code */
    QUARN_ERROR_OTHER = 4
} quarn_status;

/* The library's version, "major.minor.patch". Never null. Any thread. */
QUARN_API const char* quarn_get_version(void);

/* Message of the calling thread's last failure ("" when none). Every call that returns a
 * quarn_status first clears it, so after such a call it describes that call alone. Valid
 * until the thread's next call into the library. */
QUARN_API const char* quarn_get_last_error_message(void);
/* System error code of the calling thread's last QUARN_ERROR_SYSTEM (0 otherwise). */
QUARN_API int32_t quarn_get_last_error_code(void);

/* Creates a benchmark object with the fixed default settings, no event handler and an empty
 * processor list; *out receives it (null on failure). QUARN_OK; QUARN_ERROR_INVALID_ARGUMENT
 * for a null out; QUARN_ERROR_OUT_OF_MEMORY. */
QUARN_API quarn_status quarn_create(quarn_benchmark** out);
/* Destroys the object; a null or no longer live handle does nothing. The handle is dead at
 * once: later calls with it fail. A run in progress is stopped, and quarn_destroy waits for
 * every call on the object still in progress on other threads (the run's Launch among them)
 * before it frees the object. Called from inside the object's own callback it cannot wait
 * for its own run: it returns at once, and the object is freed when that run's quarn_launch
 * returns. */
QUARN_API void quarn_destroy(quarn_benchmark* benchmark);

/* Registers the handler that receives `user` with every event of later runs (a null handler:
 * none), the one way to receive events. Any thread: a run in progress keeps sending where it
 * sent when it began, except its final 100 % progress event, which goes to the handler
 * registered then. QUARN_OK, or QUARN_ERROR_INVALID_ARGUMENT for a null or dead handle. */
QUARN_API quarn_status quarn_set_event_handler(quarn_benchmark* benchmark,
                                               quarn_event_handler handler, void* user);
/* Copies `count` processor numbers (counted across processor groups) for the next run: one
 * worker per entry, numbered in this order. `processors` may be null only when count is 0.
 * A number past the machine's processors is taken: on a machine of one processor group only
 * its value mod 64 reaches the placement, and a worker the system cannot place there runs
 * wherever it lets it, reported with placed_as_asked 0 (so workers_misplaced is above 0); on
 * one of several groups, a number past the processors of them all makes the run give up
 * (QUARN_OUTCOME_GAVE_UP).
 * Any thread, any time: a run in progress keeps the list it began with. QUARN_OK;
 * QUARN_ERROR_INVALID_ARGUMENT for a null or dead handle, a null list with a count, or a
 * count above QUARN_MAX_WORKERS; QUARN_ERROR_OUT_OF_MEMORY when the copy cannot be made.
 * The list is unchanged after a failure. */
QUARN_API quarn_status quarn_set_affinity(quarn_benchmark* benchmark, const uint64_t* processors,
                                          size_t count);
/* Copies the processor list set for the next run into `processors` (at most `capacity`
 * entries, in order) and sets *count to the list's full length. `processors` may be null only
 * when capacity is 0. Any thread, any time. QUARN_OK; QUARN_ERROR_INVALID_ARGUMENT for a null
 * or dead handle, a null count, or a null list with a capacity; QUARN_ERROR_OUT_OF_MEMORY. */
QUARN_API quarn_status quarn_get_affinity(const quarn_benchmark* benchmark, uint64_t* processors,
                                          size_t capacity, size_t* count);
/* *running = 1 while the workers of a run are active, else 0. Any thread, any time. QUARN_OK,
 * or QUARN_ERROR_INVALID_ARGUMENT for a null or dead handle or a null output. */
QUARN_API quarn_status quarn_is_running(const quarn_benchmark* benchmark, int* running);
/* Runs the benchmark on the calling thread and blocks until it is over. A null handle or
 * score gives QUARN_ERROR_INVALID_ARGUMENT, no memory for the run QUARN_ERROR_OUT_OF_MEMORY.
 * *score receives the
 * score, or -1.0 when the run was refused (another processor vendor, a run in progress),
 * stopped or given up, and also with a failure status. quarn_get_run_report tells these
 * apart afterwards: QUARN_OK comes with the outcomes COMPLETED, STOPPED, REFUSED_VENDOR,
 * REFUSED_RUN_IN_PROGRESS and GAVE_UP; any other status with FAILED.
 * With an empty processor list no worker starts and the run lasts until quarn_stop.
 * When the system refuses to create the thread of any worker (a limit on the number of
 * threads, for instance) the run is a failure: QUARN_ERROR_SYSTEM, quarn_get_last_error_code
 * the system's error number and the message the number of workers that could not start. The
 * workers that did start render the picture first; when none did, the call returns at once.
 * quarn_get_worker_started then tells which slots had no thread. A handler that threw gives
 * QUARN_ERROR_OTHER (QUARN_ERROR_OUT_OF_MEMORY for std::bad_alloc, QUARN_ERROR_SYSTEM for
 * std::system_error) with the exception's message. */
QUARN_API quarn_status quarn_launch(quarn_benchmark* benchmark, float* score);
/* How a launch ended; see quarn_get_run_report. */
typedef enum quarn_outcome {
    QUARN_OUTCOME_NONE = 0,                    /* no launch has ended yet */
    QUARN_OUTCOME_COMPLETED = 1,               /* every row rendered; the score counts */
    QUARN_OUTCOME_STOPPED = 2,                 /* quarn_stop ended it early */
    QUARN_OUTCOME_REFUSED_VENDOR = 3,          /* another processor vendor than the build's */
    QUARN_OUTCOME_REFUSED_RUN_IN_PROGRESS = 4, /* this object was already running */
    QUARN_OUTCOME_GAVE_UP = 5, /* the library ended the run early; message says why (on a
                                  machine of several processor groups an entry past the
                                  processors of them all; no memory for a worker) */
    QUARN_OUTCOME_FAILED = 6   /* quarn_launch failed with `status`; message says why */
} quarn_outcome;

/* One worker of the last run: an element of the array quarn_get_run_report fills, which
 * steps through it by the element size the caller gives. */
typedef struct quarn_worker_report {
    uint64_t processor;         /* its entry of the processor list */
    uint64_t index_in_group;    /* the processor number within its group the entry resolved to */
    int64_t busy_ns;            /* nanoseconds spent rendering */
    int64_t rows;               /* rows rendered */
    uint32_t group;             /* the processor group the entry resolved to */
    int32_t started;            /* 1 when the system created its thread */
    int32_t placed_as_asked;    /* 1 when it was pinned to the very processor the entry names;
                                   0 when the system refused the placement (it ran unpinned) or
                                   the group kept only the entry mod 64 (another processor) */
    int32_t rows_off_processor; /* rows it finished while running on another processor than
                                   its own: the system moved it (a process moved into a
                                   smaller set of processors), so those rows did not load
                                   or test the processor asked for */
} quarn_worker_report;
/* The size of the first form of quarn_worker_report (this one): the smallest element size
 * quarn_get_run_report takes. */
#define QUARN_WORKER_REPORT_MIN_SIZE 48

/* The last launch of an object that has ended, with its workers and their totals. */
typedef struct quarn_run_report {
    size_t size; /* set by the caller: sizeof(quarn_run_report) of its header */
    quarn_outcome outcome;
    quarn_status status;  /* QUARN_OUTCOME_FAILED: what quarn_launch returned; else QUARN_OK */
    int32_t system_error; /* QUARN_OUTCOME_FAILED with QUARN_ERROR_SYSTEM: the system's code */
    float score;          /* QUARN_OUTCOME_COMPLETED: the score; else -1.0 */
    uint64_t workers;     /* entries of the processor list the run had (0 when it was
                             refused or failed before it reached the workers) */
    uint64_t workers_started;
    uint64_t workers_misplaced;  /* started but not placed as asked, or moved off their
                                    processor during the run (rows_off_processor above 0):
                                    when above 0 the score was not measured on the
                                    processors asked for */
    int64_t total_busy_ns;       /* over every worker */
    int64_t min_busy_ns;         /* over the started workers (0 when none) */
    int64_t max_busy_ns;         /* the slowest worker, whose time gives the score */
    uint64_t rows;               /* rows rendered by all workers together */
    const char* instruction_set; /* the form the launch rendered with: the object's
                                    (quarn_set_instruction_set), else quarn_get_instruction_set */
    char message[256];           /* gave up, failed: the library's message, NUL-terminated */
} quarn_run_report;
/* The size of the first form of quarn_run_report (this one, in the 64-bit builds the library
 * has), the smallest size quarn_get_run_report takes. */
#define QUARN_RUN_REPORT_MIN_SIZE 344

/* Fills *report (report->size bytes of it, see the top of this header) with the object's last
 * launch that has ended, and its first `capacity` workers, in list order, into `workers`: an
 * array of elements of `worker_size` bytes each (sizeof(quarn_worker_report) of the caller's
 * header), filled as *report is. `workers` may be null only with capacity 0. Any thread; a
 * launch in progress is not reported until it ends. QUARN_OK; QUARN_ERROR_INVALID_ARGUMENT for
 * a null or dead handle, a null report, a report->size below QUARN_RUN_REPORT_MIN_SIZE or
 * above QUARN_MAX_STRUCT_SIZE, a null array with a capacity, or (with a capacity) a
 * worker_size below QUARN_WORKER_REPORT_MIN_SIZE or above QUARN_MAX_STRUCT_SIZE;
 * QUARN_ERROR_OUT_OF_MEMORY. */
QUARN_API quarn_status quarn_get_run_report(const quarn_benchmark* benchmark,
                                            quarn_run_report* report, quarn_worker_report* workers,
                                            size_t worker_size, size_t capacity);

/* Asks a run in progress to end early; returns at once: QUARN_OK, or
 * QUARN_ERROR_INVALID_ARGUMENT for a null or dead handle. Any thread, any time. A stop that
 * arrives while quarn_launch is still preparing its run (the first few microseconds, before
 * the run state is reset) is forgotten and the run goes on. A host that must be sure of the
 * stop repeats it, say every 100 ms, until quarn_is_running has reported 1 and then 0, or
 * until quarn_launch has returned. */
QUARN_API quarn_status quarn_stop(quarn_benchmark* benchmark);

/* The rendered picture: width and height in pixels and the first byte of row 0. Rows run
 * top-down without gaps, 3 bytes a pixel, stored blue, green, red. 0 / null before the first
 * run and for a null or dead handle. No lock; read them when no run is in progress. The
 * pointer stays valid until the object's next quarn_launch begins (which may move the
 * picture) or quarn_destroy; a host may write through it (to mark or clear the picture), and
 * quarn_verify_picture then judges what it wrote. */
QUARN_API uint64_t quarn_get_image_width(const quarn_benchmark* benchmark);
QUARN_API uint64_t quarn_get_image_height(const quarn_benchmark* benchmark);
QUARN_API unsigned char* quarn_get_image_ptr(const quarn_benchmark* benchmark);

/* Row attribution, off unless asked for: with enable = 1 every later run notes which worker
 * (its position in the processor list of quarn_set_affinity) rendered each row of the
 * picture; 0 turns it off again. The events of a run do not change. Call between runs.
 * QUARN_OK, or QUARN_ERROR_INVALID_ARGUMENT for a null or dead handle. */
QUARN_API quarn_status quarn_set_row_owner_recording(quarn_benchmark* benchmark, int enable);
/* The pause each worker takes after every row it renders, in milliseconds, for later runs
 * (a run in progress keeps the pause it began with). A new object pauses 50 ms, which is
 * part of what a score measures: keep it for scores that are compared. 0 keeps every worker
 * busy all the time, as a stability test at full load wants. A stop ends a pause at once.
 * Any thread. QUARN_OK, or QUARN_ERROR_INVALID_ARGUMENT for a null or dead handle or a pause
 * above QUARN_MAX_ROW_PAUSE_MILLISECONDS (the pause is then unchanged). */
QUARN_API quarn_status quarn_set_row_pause(quarn_benchmark* benchmark, uint32_t milliseconds);
/* The scene that later runs render (a run in progress keeps the one it began with): 0, the
 * variant of a new object, is the benchmark's fixed scene, whose picture is pinned and which
 * quarn_verify_picture knows; any other number derives a scene of its own from itself (its
 * light sampling, a camera moved and turned a little, spheres moved a little), the same on
 * every machine and in every instruction-set form, with about the same work. A picture of a
 * variant other than 0 is not the correct picture quarn_verify_picture compares with.
 * Scores of variants other than 0 are not comparable with the benchmark's. Any thread.
 * QUARN_OK, or QUARN_ERROR_INVALID_ARGUMENT for a null or dead handle. */
QUARN_API quarn_status quarn_set_scene_variant(quarn_benchmark* benchmark, uint64_t variant);
/* The scene variant later runs render into *variant. Any thread. QUARN_OK, or
 * QUARN_ERROR_INVALID_ARGUMENT for a null or dead handle or a null output. */
QUARN_API quarn_status quarn_get_scene_variant(const quarn_benchmark* benchmark, uint64_t* variant);
/* Which worker renders each row in later runs (a run in progress keeps the plan it began
 * with): row r (top row 0) is rendered by worker workers[r] (its position in the processor
 * list), and a row of -1 by nobody (its pixels stay as the last run left them). `rows` is the
 * picture's height; a null `workers` with rows 0 clears the plan, which is the default: the
 * workers then take the rows from one shared stack in turn. Each worker renders its own rows
 * in the order the shared stack would have given them. In a run with a plan the progress
 * events count the rows planned for a worker that started (a row of -1 is not in the run's
 * total, nor a row of a worker the system would not start: those rows stay unrendered and
 * the run fails as quarn_launch says); one event per rendered row, the last a 100, and 100
 * from quarn_launch at the end. The score of such a run measures only the rows rendered and
 * is not comparable with the benchmark's. Any thread. QUARN_OK; QUARN_ERROR_INVALID_ARGUMENT,
 * with the plan unchanged, for a null or dead handle, a null workers with rows above 0, a
 * count that is not the picture's height or an entry below -1. quarn_launch refuses a plan
 * that names a worker the processor list does not have: QUARN_ERROR_INVALID_ARGUMENT,
 * outcome QUARN_OUTCOME_FAILED, nothing rendered. */
QUARN_API quarn_status quarn_set_row_plan(quarn_benchmark* benchmark, const int32_t* workers,
                                          uint64_t rows);
/* The index that quarn_set_instruction_set takes for the process's form (the default). */
#define QUARN_INSTRUCTION_SET_PROCESS 0xFFFFFFFFu
/* The instruction-set form later runs of this object render with (a run in progress keeps
 * its form): `index` into the list of quarn_get_instruction_set_name, or
 * QUARN_INSTRUCTION_SET_PROCESS for the process's form (quarn_get_instruction_set, the
 * default). The process's form and other objects are untouched. Every form renders the same
 * picture; the run report names the form of the run. Any thread. QUARN_OK;
 * QUARN_ERROR_INVALID_ARGUMENT, with the form unchanged, for a null or dead handle, an index
 * of no form or of a form this processor cannot run (quarn_is_instruction_set_supported). */
QUARN_API quarn_status quarn_set_instruction_set(quarn_benchmark* benchmark, uint32_t index);
/* The worker that rendered `row` (top row 0) in the last run, or -1 when attribution was off,
 * the row was not rendered (a stopped run), there is no such row or no live object. Read it
 * when no run is in progress. */
QUARN_API int32_t quarn_get_row_owner(const quarn_benchmark* benchmark, uint64_t row);
/* Whether worker `slot` (its position in the processor list) had a thread in the last run:
 * 1 it had, 0 it had none (the system refused to create it, or the run was stopped or given
 * up before its turn), -1 no such slot, no run yet or no live object. Read it when no run is
 * in progress. */
QUARN_API int32_t quarn_get_worker_started(const quarn_benchmark* benchmark, uint64_t slot);

/* Processors as the library counts them: groups of at most 64, group 0 first; a processor
 * number given to quarn_set_affinity counts across the groups in this order. */
QUARN_API uint32_t quarn_get_processor_group_count(void);
QUARN_API uint32_t quarn_get_processor_group_size(uint32_t group); /* 0 for no such group */

/* The processor vendor string this library was built to run on, and the one of this
 * machine (NUL-terminated, at most 12 characters). quarn_launch refuses to run when they
 * differ. */
QUARN_API const char* quarn_get_expected_vendor(void);
QUARN_API const char* quarn_get_cpu_vendor(void);

/* A picture compared with the benchmark's correct picture, whose rows the library knows by
 * their checksums: a wrong picture means the machine computed wrongly. */
typedef struct quarn_picture_verdict {
    size_t size;             /* set by the caller: sizeof(quarn_picture_verdict) of its header */
    int32_t verified;        /* 1 when the picture is the correct one, else 0 */
    int32_t size_matches;    /* 1 when it has the correct picture's width and height */
    uint64_t width, height;  /* of the picture compared */
    uint64_t wrong_rows;     /* rows that differ; every row when the size differs */
    int64_t first_wrong_row; /* the top one of them (row 0 is the top row), or -1 */
    char sha256[65];         /* SHA-256 of the picture compared, lower-case hex */
} quarn_picture_verdict;
/* The size of the first form of quarn_picture_verdict (this one, in the 64-bit builds the
 * library has), the smallest size the verification calls take. */
#define QUARN_PICTURE_VERDICT_MIN_SIZE 120

/* Compares the object's picture (that of its last run; none before the first) with the
 * correct one and fills *verdict (verdict->size bytes of it, see the top of this header).
 * With wrong_rows, also copies the first `capacity` wrong row numbers there, top first
 * (wrong_rows may be null only when capacity is 0). Read it when no run is in progress.
 * QUARN_OK; QUARN_ERROR_INVALID_ARGUMENT for a null or dead handle, a null verdict, a
 * verdict->size below QUARN_PICTURE_VERDICT_MIN_SIZE or above QUARN_MAX_STRUCT_SIZE, or a null
 * wrong_rows with a capacity; QUARN_ERROR_OUT_OF_MEMORY. */
QUARN_API quarn_status quarn_verify_picture(const quarn_benchmark* benchmark,
                                            quarn_picture_verdict* verdict, uint64_t* wrong_rows,
                                            size_t capacity);
/* The same for any picture in the library's layout: width x height pixels of 3 bytes, rows
 * without gaps (pixels may be null only for an empty picture). Any thread. The statuses of
 * quarn_verify_picture, and QUARN_ERROR_INVALID_ARGUMENT for a size that does not fit in
 * memory or a null picture that is not empty. */
QUARN_API quarn_status quarn_verify_pixels(const unsigned char* pixels, uint64_t width,
                                           uint64_t height, quarn_picture_verdict* verdict,
                                           uint64_t* wrong_rows, size_t capacity);
/* The SHA-256 of the correct picture, lower-case hex. Never null. Any thread. */
QUARN_API const char* quarn_get_reference_sha256(void);

/* The instruction-set form the tracer renders with in this process: "scalar", or on x86-64
 * "sse2", "avx2" or "avx512", on aarch64 "neon". Chosen once, on the first call or run: the
 * form the environment variable QUARN_ISA names when this processor and its operating system
 * support it, else the fastest they support. Every form renders the same picture, but scores
 * of different forms are not comparable. Never null. Any thread. */
QUARN_API const char* quarn_get_instruction_set(void);

/* The instruction-set forms this library was built with, numbered from 0 to
 * quarn_get_instruction_set_count() - 1: the reference "scalar" first, then the vector forms
 * from the narrowest to the widest. Any thread. */
QUARN_API uint32_t quarn_get_instruction_set_count(void);
/* The name of form `index`, as quarn_get_instruction_set and QUARN_ISA write it; null for an
 * index of no form. The text lives as long as the library. Any thread. */
QUARN_API const char* quarn_get_instruction_set_name(uint32_t index);
/* 1 when this processor and its operating system can run form `index` (only such a form is
 * ever chosen), 0 when they cannot, -1 for an index of no form. Any thread. */
QUARN_API int32_t quarn_is_instruction_set_supported(uint32_t index);

/* A short text of a status, such as "invalid argument"; "unknown status" for a value that is
 * no quarn_status. Never null; the text lives as long as the library. Any thread. */
QUARN_API const char* quarn_get_status_name(quarn_status status);
/* The loaded library's version as a number, as QUARN_VERSION counts it: a host compares it
 * with the QUARN_VERSION of the header it was built with. Any thread. */
QUARN_API int32_t quarn_get_version_number(void);

#ifdef __cplusplus
}
#endif

#endif /* QUARN_QUARN_H */
