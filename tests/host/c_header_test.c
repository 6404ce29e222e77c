/* The C interface as a C host sees it: compiled as C99, linked against the shared library.
 * Covers the status reporting of every entry point, failures made to happen on demand (an
 * allocation, a lock), and one short run that is stopped. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "fault_injection.h"
#include "quarn/quarn.h"
#include "tests/testkit/c_check.h"

/* tv_nsec must stay below one billion, so whole seconds and the rest are split: 1500 ms gives
   tv_sec 1 and tv_nsec 500000000. The time left over after a signal is not asked for; the callers
   poll in bounded loops, where a shorter sleep only uses up one try. */
static void sleepMilliseconds(long milliseconds) {
    struct timespec pause;
    pause.tv_sec = milliseconds / 1000;
    pause.tv_nsec = (milliseconds % 1000) * 1000000L;
    nanosleep(&pause, NULL);
}

/* For tests in which it matters that a handler is set, not what it receives. The casts to void
   keep the compiler quiet about unused parameters. */
static void ignoreEvent(void* user, int32_t type, int32_t param1, const char* param2) {
    (void)user;
    (void)type;
    (void)param1;
    (void)param2;
}

/* A failed call must say why, and a system code only for system failures. */
static void expectFailure(quarn_status status, quarn_status expected, int32_t code,
                          const char* call) {
    /* The status comes in already computed, as an argument, so the message and code read here are
       still the ones that call left. No other library call may come between the two, since a
       success clears both. */
    CHECK(status == expected, "%s returned %d, expected %d", call, (int)status, (int)expected);
    CHECK(quarn_get_last_error_message()[0] != '\0', "%s left no message", call);
    CHECK(quarn_get_last_error_code() == code, "%s left code %d, expected %d", call,
          (int)quarn_get_last_error_code(), (int)code);
}

/* A success must also wipe what an earlier failure left, so calling this right after an
   expectFailure tests the reset as well as the call. The old message is printed with a wrong
   status because it is the best hint at the cause. */
static void expectSuccess(quarn_status status, const char* call) {
    CHECK(status == QUARN_OK, "%s returned %d (%s)", call, (int)status,
          quarn_get_last_error_message());
    CHECK(quarn_get_last_error_message()[0] == '\0', "%s kept the message \"%s\"", call,
          quarn_get_last_error_message());
    CHECK(quarn_get_last_error_code() == 0, "%s kept code %d", call,
          (int)quarn_get_last_error_code());
}

static void testVersionAndVendors(void) {
    CHECK(strcmp(quarn_get_version(), QUARN_TEST_EXPECTED_VERSION) == 0, "version \"%s\"",
          quarn_get_version());
    /* Twelve is the length of the vendor text that the x86 CPUID instruction gives, in three
       registers of four bytes each. */
    CHECK(strlen(quarn_get_expected_vendor()) == 12, "expected vendor \"%s\"",
          quarn_get_expected_vendor());
    CHECK(strlen(quarn_get_cpu_vendor()) == 12, "cpu vendor \"%s\"", quarn_get_cpu_vendor());
    /* This compares addresses, not text: two calls must give the same pointer, so that a host may
       hold on to the first one. */
    CHECK(quarn_get_cpu_vendor() == quarn_get_cpu_vendor(), "the vendor text is not kept");
    {
        /* One of the build's forms, as CMake lists them: ",scalar,...," holds ",<form>,". */
        const char* forms = "," QUARN_TEST_ISA_FORMS ",";
        const char* form = quarn_get_instruction_set();
        /* The name is stored with a comma on each side and a closing zero, hence the + 3: a form
           of up to 61 characters fits. The same test is made again below as a condition, because
           sprintf itself has no bound. */
        char item[64];
        CHECK(form != NULL && strlen(form) + 3 <= sizeof item, "instruction set \"%s\"",
              form ? form : "(null)");
        if (form != NULL && strlen(form) + 3 <= sizeof item) {
            sprintf(item, ",%s,", form);
            /* The commas make the match cover a whole name. In a list ",scalar,abcd," a plain
               search would find "abc", while ",abc," is not there. */
            CHECK(strstr(forms, item) != NULL, "instruction set \"%s\" is not one of %s", form,
                  QUARN_TEST_ISA_FORMS);
        }
    }
}

/* The forms the build has, in CMake's order, each named as quarn_get_instruction_set names
 * it; the one in use and the scalar reference run here. Every status has its own text. */
static void testFormsStatusesAndVersion(void) {
    /* Large enough for the worst case the loop lets through: 12 names of at most 15 characters and
       11 commas are 191 characters, 192 bytes with the closing zero. It must start as an empty
       string because strcat looks for the end of what is there. */
    char listed[256] = "";
    uint32_t i;
    int activeListed = 0;
    const uint32_t count = quarn_get_instruction_set_count();
    const quarn_status statuses[] = {QUARN_OK, QUARN_ERROR_INVALID_ARGUMENT,
                                     QUARN_ERROR_OUT_OF_MEMORY, QUARN_ERROR_SYSTEM,
                                     QUARN_ERROR_OTHER};
    CHECK(count >= 2 && count <= 12, "%u forms", (unsigned)count);
    for (i = 0; i < count && i < 12; ++i) {
        const char* name = quarn_get_instruction_set_name(i);
        const int32_t supported = quarn_is_instruction_set_supported(i);
        CHECK(name != NULL && strlen(name) < 16, "form %u has no short name", (unsigned)i);
        /* A null name cannot go to strcat, and a longer one would break the bound that the size of
           the list buffer rests on, so the test ends here. */
        if (name == NULL || strlen(name) >= 16) return;
        if (i > 0) strcat(listed, ",");
        strcat(listed, name);
        CHECK(supported == 0 || supported == 1, "form %s: supported is %d", name, (int)supported);
        /* The form in use has to turn up under one of the indices. The flag is judged after the
           loop, when all names have been seen, while its support is judged here, where its index
           is known. */
        if (strcmp(name, quarn_get_instruction_set()) == 0) {
            activeListed = 1;
            CHECK(supported == 1, "the form in use, %s, does not run here", name);
        }
    }
    /* Comparing the joined text checks the names, their number and their order in one go: a
       missing form, an extra one or two swapped ones all give a different string. */
    CHECK(strcmp(listed, QUARN_TEST_ISA_FORMS) == 0, "the forms are %s, not %s", listed,
          QUARN_TEST_ISA_FORMS);
    CHECK(quarn_is_instruction_set_supported(0) == 1, "the scalar form does not run here");
    CHECK(activeListed, "the form in use, %s, is not listed", quarn_get_instruction_set());
    /* The count is the first index past the end, and UINT32_MAX the largest there is. Out of range
       has answers of its own, a null name and -1, so a host can tell it from 0, a form that exists
       but does not run here. */
    CHECK(quarn_get_instruction_set_name(count) == NULL, "a form beyond the last has a name");
    CHECK(quarn_is_instruction_set_supported(count) == -1, "a form beyond the last runs");
    CHECK(quarn_get_instruction_set_name(UINT32_MAX) == NULL, "form 2^32 - 1 has a name");

    for (i = 0; i < sizeof statuses / sizeof statuses[0]; ++i) {
        const char* name = quarn_get_status_name(statuses[i]);
        uint32_t j;
        CHECK(name != NULL && name[0] != '\0' && strcmp(name, "unknown status") != 0,
              "status %d has no text", (int)statuses[i]);
        /* Each status is compared only with those before it, which covers each pair once: five
           statuses make ten comparisons. The null test in the condition keeps strcmp away from a
           name that has already failed above. */
        for (j = 0; name != NULL && j < i; ++j) {
            CHECK(strcmp(name, quarn_get_status_name(statuses[j])) != 0,
                  "statuses %d and %d share the text \"%s\"", (int)statuses[j], (int)statuses[i],
                  name);
        }
    }
    CHECK(strcmp(quarn_get_status_name(QUARN_ERROR_INVALID_ARGUMENT), "invalid argument") == 0,
          "invalid argument reads \"%s\"", quarn_get_status_name(QUARN_ERROR_INVALID_ARGUMENT));
    /* Two values that are no status, one positive and one negative, must both reach the fallback
       text. It is the same text the loop above refuses for the real statuses, so a status without
       an entry cannot pass unnoticed. */
    CHECK(strcmp(quarn_get_status_name((quarn_status)77), "unknown status") == 0,
          "status 77 reads \"%s\"", quarn_get_status_name((quarn_status)77));
    CHECK(strcmp(quarn_get_status_name((quarn_status)-1), "unknown status") == 0,
          "status -1 reads \"%s\"", quarn_get_status_name((quarn_status)-1));

    /* QUARN_VERSION was compiled into this program from the header, while the function answers
       from the shared library. A difference means that the two do not belong together. */
    CHECK(quarn_get_version_number() == QUARN_VERSION, "version number %d, header %d",
          (int)quarn_get_version_number(), (int)QUARN_VERSION);
}

static void testProcessorGroups(void) {
    uint32_t groups = quarn_get_processor_group_count();
    uint32_t total = 0;
    uint32_t g;
    CHECK(groups >= 1, "%u processor groups", (unsigned)groups);
    for (g = 0; g < groups; ++g) {
        uint32_t size = quarn_get_processor_group_size(g);
        /* The upper bound is that of a Windows processor group, whose affinity mask is a single
           64-bit word. An empty group is not allowed either, so the total below is at least the
           number of groups. */
        CHECK(size >= 1 && size <= 64, "group %u has %u processors", (unsigned)g, (unsigned)size);
        total += size;
    }
    CHECK(total >= 1, "no processors");
    CHECK(quarn_get_processor_group_size(groups) == 0, "a group beyond the last has processors");
    /* 0x10000 is the first index that does not fit into 16 bits. If it were cut to 16 bits it
       would become 0 and give the size of group 0 instead of 0. */
    CHECK(quarn_get_processor_group_size(0x10000u) == 0, "group 65536 has processors");
}

static void testNullHandles(void) {
    /* The outputs start with values the library would hardly write, so that a write by a refused
       call shows in the check further down. All pointers passed with the null handle are valid
       where the call needs one, which leaves the handle as the reason for the refusal. */
    int running = 7;
    float score = 0.0f;
    size_t count = 9;
    uint64_t variant = 11;
    uint64_t list[1] = {0};
    expectFailure(quarn_create(NULL), QUARN_ERROR_INVALID_ARGUMENT, 0, "create(NULL)");
    expectFailure(quarn_set_event_handler(NULL, ignoreEvent, NULL), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "set_event_handler");
    expectFailure(quarn_set_affinity(NULL, list, 1), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "set_affinity");
    expectFailure(quarn_get_affinity(NULL, list, 1, &count), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "get_affinity");
    expectFailure(quarn_is_running(NULL, &running), QUARN_ERROR_INVALID_ARGUMENT, 0, "is_running");
    expectFailure(quarn_launch(NULL, &score), QUARN_ERROR_INVALID_ARGUMENT, 0, "launch");
    expectFailure(quarn_stop(NULL), QUARN_ERROR_INVALID_ARGUMENT, 0, "stop");
    expectFailure(quarn_set_row_owner_recording(NULL, 1), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "record_row_owners");
    expectFailure(quarn_set_row_pause(NULL, 0), QUARN_ERROR_INVALID_ARGUMENT, 0, "set_row_pause");
    expectFailure(quarn_set_scene_variant(NULL, 5), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "set_scene_variant");
    expectFailure(quarn_get_scene_variant(NULL, &variant), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "get_scene_variant");
    expectFailure(quarn_set_row_plan(NULL, NULL, 0), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "set_row_plan");
    expectFailure(quarn_set_instruction_set(NULL, 0), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "set_instruction_set");
    /* These getters return their value directly and have no status to report. Their answer for a
       missing object is therefore a value a host can test: -1 for an owner, 0 and NULL for the
       picture. */
    CHECK(quarn_get_row_owner(NULL, 0) == -1, "row owner of a null handle");
    CHECK(running == 7 && count == 9 && variant == 11, "a refused call wrote its output");
    CHECK(quarn_get_image_width(NULL) == 0 && quarn_get_image_height(NULL) == 0 &&
              quarn_get_image_ptr(NULL) == NULL,
          "image of a null handle");
    /* There is no result to check; the test is that the call returns. A host may thus destroy
       unconditionally, even when create has failed and left a null handle. */
    quarn_destroy(NULL);
}

static void testFreshObjectAndArguments(void) {
    quarn_benchmark* benchmark = NULL;
    int running = 7;
    float score = 0.0f;
    size_t count = 9;
    uint64_t list[2] = {0, 0};
    /* The larger number comes first on purpose: a library that sorted the list would give back 1,
       3 and fail the order check below. */
    const uint64_t threeOne[2] = {3, 1};

    expectSuccess(quarn_create(&benchmark), "create");
    CHECK(benchmark != NULL, "create gave no object");
    /* Without an object every call below would be refused as well, and the real cause would drown
       in follow-up failures. */
    if (benchmark == NULL) return;

    expectSuccess(quarn_is_running(benchmark, &running), "is_running");
    CHECK(running == 0, "a fresh object is running");
    CHECK(quarn_get_image_width(benchmark) == 0 && quarn_get_image_height(benchmark) == 0 &&
              quarn_get_image_ptr(benchmark) == NULL,
          "a fresh object has a picture");
    /* A null list is fine as long as its capacity is 0: this is how a host asks for the length
       before it allocates. The same null with capacity 1, further down, is an error. */
    expectSuccess(quarn_get_affinity(benchmark, NULL, 0, &count), "get_affinity");
    CHECK(count == 0, "a fresh object has %u processors", (unsigned)count);

    /* Null outputs and a null list with entries are refused; a success clears the failure. */
    expectFailure(quarn_is_running(benchmark, NULL), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "is_running(NULL)");
    expectFailure(quarn_launch(benchmark, NULL), QUARN_ERROR_INVALID_ARGUMENT, 0, "launch(NULL)");
    expectFailure(quarn_set_affinity(benchmark, NULL, 2), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "set_affinity(NULL, 2)");
    expectFailure(quarn_get_affinity(benchmark, NULL, 1, &count), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "get_affinity(NULL, 1)");
    expectFailure(quarn_get_affinity(benchmark, list, 2, NULL), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "get_affinity(count NULL)");
    /* Stopping an object that has no run is a success, so a host need not ask is_running first, a
       question whose answer could be out of date by the time of the stop. */
    expectSuccess(quarn_stop(benchmark), "stop while idle");
    expectSuccess(quarn_set_row_owner_recording(benchmark, 1), "record_row_owners(1)");
    /* Recording is switched on, but no run has rendered a row yet, so row 0 has no owner and the
       answer is the same -1 as for a null handle. */
    CHECK(quarn_get_row_owner(benchmark, 0) == -1, "a fresh object has a row owner");
    expectSuccess(quarn_set_row_owner_recording(benchmark, 0), "record_row_owners(0)");
    expectSuccess(quarn_set_row_pause(benchmark, 0), "set_row_pause(0)");
    expectSuccess(quarn_set_row_pause(benchmark, QUARN_MAX_ROW_PAUSE_MILLISECONDS),
                  "set_row_pause(largest)");
    expectSuccess(quarn_set_row_pause(benchmark, 50), "set_row_pause(50)");

    /* A new object renders the default scene; a variant is kept as set, the largest too. */
    {
        /* UINT64_MAX shows that all 64 bits are kept; cut to 32 bits it would come back as
           4294967295. Zero comes last, so the way back to the default scene is tested from a value
           other than zero. */
        const uint64_t variants[] = {UINT64_MAX, 1, 0};
        uint64_t variant = 11;
        size_t i;
        expectSuccess(quarn_get_scene_variant(benchmark, &variant), "get_scene_variant");
        CHECK(variant == 0, "a fresh object has the scene variant %llu",
              (unsigned long long)variant);
        expectFailure(quarn_get_scene_variant(benchmark, NULL), QUARN_ERROR_INVALID_ARGUMENT, 0,
                      "get_scene_variant(NULL)");
        for (i = 0; i < sizeof variants / sizeof variants[0]; ++i) {
            expectSuccess(quarn_set_scene_variant(benchmark, variants[i]), "set_scene_variant");
            expectSuccess(quarn_get_scene_variant(benchmark, &variant), "get_scene_variant");
            CHECK(variant == variants[i], "the scene variant %llu came back as %llu",
                  (unsigned long long)variants[i], (unsigned long long)variant);
        }
    }

    /* The list keeps its order; a short buffer still learns the full length. */
    expectSuccess(quarn_set_affinity(benchmark, threeOne, 2), "set_affinity(3, 1)");
    expectSuccess(quarn_get_affinity(benchmark, list, 2, &count), "get_affinity");
    CHECK(count == 2 && list[0] == 3 && list[1] == 1, "list is %u: %llu, %llu", (unsigned)count,
          (unsigned long long)list[0], (unsigned long long)list[1]);
    /* The first read left 3 and 1 in the list. Once it is cleared, the 0 in the second place
       proves that a capacity of 1 was respected, while the count of 2 tells the caller how much
       room the whole list needs. */
    list[0] = list[1] = 0;
    expectSuccess(quarn_get_affinity(benchmark, list, 1, &count), "get_affinity(capacity 1)");
    CHECK(count == 2 && list[0] == 3 && list[1] == 0, "short read gave %u: %llu, %llu",
          (unsigned)count, (unsigned long long)list[0], (unsigned long long)list[1]);
    /* A null list with a count of 0 is the way to empty the list, whereas null with a count of 2
       was refused above and left the list alone. */
    expectSuccess(quarn_set_affinity(benchmark, NULL, 0), "set_affinity(empty)");
    expectSuccess(quarn_get_affinity(benchmark, NULL, 0, &count), "get_affinity");
    CHECK(count == 0, "emptied list has %u entries", (unsigned)count);

    expectSuccess(quarn_set_event_handler(benchmark, ignoreEvent, NULL), "set_event_handler");
    expectSuccess(quarn_set_event_handler(benchmark, NULL, NULL), "set_event_handler(NULL)");
    CHECK(score == 0.0f, "a refused launch wrote a score");
    quarn_destroy(benchmark);
}

/* Failures made to happen inside the library come back as statuses, and the object they hit
 * stays usable. */
static void testInjectedFailures(void) {
    quarn_benchmark* benchmark = NULL;
    int running = 7;
    size_t count = 0;
    uint64_t list[2] = {0, 0};
    const uint64_t first[1] = {5};
    const uint64_t second[2] = {2, 4};

    /* If the replacements are not linked in, arming a failure has no effect and each check below
       would fail for a misleading reason. The count is raised by hand so that the program still
       ends with an error. */
    if (!quarn_fault_active()) {
        ++failures;
        fprintf(stderr, "the fault injection's replacements are not in use\n");
        return;
    }

    quarn_fault_fail_next_allocation();
    /* An address that is not null is put in first, so the NULL expected below can only have been
       written by the failing create. The pointer is never followed. */
    benchmark = (quarn_benchmark*)&running;
    expectFailure(quarn_create(&benchmark), QUARN_ERROR_OUT_OF_MEMORY, 0, "create without memory");
    CHECK(benchmark == NULL, "a failed create left a handle");

    /* The constructor resets the run state under its lock. */
    quarn_fault_fail_next_lock(EAGAIN);
    /* The error number given to the fault injection must come out unchanged as the last error
       code. The lock tests use three different numbers, EAGAIN, EDEADLK and EINVAL, so a code left
       over from an earlier failure cannot pass for the current one. */
    expectFailure(quarn_create(&benchmark), QUARN_ERROR_SYSTEM, EAGAIN,
                  "create with a failing lock");
    CHECK(benchmark == NULL, "a failed create left a handle");
    /* Zero means that no failure is still armed, so the ones set above did happen. One left armed
       would strike a later call and make an unrelated check fail. */
    CHECK(quarn_fault_disarm() == 0, "an armed failure did not happen");

    expectSuccess(quarn_create(&benchmark), "create");
    if (benchmark == NULL) return;

    quarn_fault_fail_next_lock(EDEADLK);
    expectFailure(quarn_is_running(benchmark, &running), QUARN_ERROR_SYSTEM, EDEADLK, "is_running");
    /* The output keeps its 7: a host that ignores the status does not get a made-up answer. The
       next successful call overwrites it with 0. */
    CHECK(running == 7, "a failed is_running wrote its output");
    quarn_fault_fail_next_lock(EINVAL);
    expectFailure(quarn_stop(benchmark), QUARN_ERROR_SYSTEM, EINVAL, "stop");
    expectSuccess(quarn_is_running(benchmark, &running), "is_running after failures");
    CHECK(running == 0, "is_running after failures gave %d", running);

    expectSuccess(quarn_set_affinity(benchmark, first, 1), "set_affinity");
    quarn_fault_fail_next_allocation();
    /* The new list differs from the old one in both length and values, so a half-made change would
       show: the object must still hold exactly one entry, 5, and neither an empty list nor 2, 4. */
    expectFailure(quarn_set_affinity(benchmark, second, 2), QUARN_ERROR_OUT_OF_MEMORY, 0,
                  "set_affinity without memory");
    expectSuccess(quarn_get_affinity(benchmark, list, 2, &count), "get_affinity");
    CHECK(count == 1 && list[0] == 5, "a failed set_affinity changed the list (%u entries)",
          (unsigned)count);
    CHECK(quarn_fault_disarm() == 0, "an armed failure did not happen");
    quarn_destroy(benchmark);
}

/* Misuse the interface can tell from a mistake-free call: a handle used after quarn_destroy or
 * never handed out, and a list longer than QUARN_MAX_WORKERS (up to counts no memory could
 * hold). Each gets a status and changes nothing; the longest list allowed is taken. */
static uint64_t longestList[QUARN_MAX_WORKERS];

static void testStaleHandlesAndListsTooLong(void) {
    quarn_benchmark* benchmark = NULL;
    quarn_benchmark* stale = NULL;
    quarn_benchmark* later = NULL;
    /* The address of a real variable: not null, yet never handed out by quarn_create. A library
       that looked only for null would take it for an object. */
    quarn_benchmark* const madeUp = (quarn_benchmark*)&failures;
    const uint64_t one[1] = {4};
    /* One entry over the limit, then counts that upset size arithmetic. With a 64-bit size_t,
       SIZE_MAX times 8 wraps to 2^64 - 8 bytes; SIZE_MAX / 8 entries come to the same number
       without wrapping; 2^50 entries are 2^53 bytes. A check made on the byte count instead of the
       entry count could miss some of them. */
    const size_t tooLong[4] = {QUARN_MAX_WORKERS + 1, SIZE_MAX, SIZE_MAX / sizeof(uint64_t),
                               (size_t)1 << 50};
    uint64_t list[1] = {0};
    size_t count = 0;
    int running = 7;
    float score = 0.0f;
    size_t i;

    expectSuccess(quarn_create(&benchmark), "create");
    if (benchmark == NULL) return;
    expectSuccess(quarn_set_affinity(benchmark, one, 1), "set_affinity");
    /* The count is checked before anything is read: the one-entry list is never read past. */
    for (i = 0; i < 4; ++i) {
        expectFailure(quarn_set_affinity(benchmark, one, tooLong[i]), QUARN_ERROR_INVALID_ARGUMENT,
                      0, "set_affinity with a list that is too long");
        CHECK(strstr(quarn_get_last_error_message(), "QUARN_MAX_WORKERS") != NULL, "message \"%s\"",
              quarn_get_last_error_message());
        expectSuccess(quarn_get_affinity(benchmark, list, 1, &count), "get_affinity");
        /* The single entry 4 was set before the loop, and it is read back after each refusal, so a
           list that was cleared before the count was checked would show at once. */
        CHECK(count == 1 && list[0] == 4, "a list that is too long (%llu entries) changed the list",
              (unsigned long long)tooLong[i]);
    }
    /* The array is static and therefore all zeros: the list names processor 0 again and again.
       Repeated entries are thus accepted, and only the length is limited. */
    expectSuccess(quarn_set_affinity(benchmark, longestList, QUARN_MAX_WORKERS),
                  "set_affinity with QUARN_MAX_WORKERS entries");
    expectSuccess(quarn_get_affinity(benchmark, NULL, 0, &count), "get_affinity");
    CHECK(count == QUARN_MAX_WORKERS, "the longest list allowed has %u entries", (unsigned)count);

    /* The new object is created right after the old one is destroyed, when an allocator is most
       likely to hand out the same address again. If handles were reused that way, the stale one
       would quietly act on the new object, so the two must differ. */
    stale = benchmark;
    quarn_destroy(benchmark);
    expectSuccess(quarn_create(&later), "create after destroy");
    CHECK(later != stale, "a new object got the destroyed one's handle");
    {
        quarn_benchmark* const dead[2] = {stale, madeUp};
        for (i = 0; i < 2; ++i) {
            quarn_benchmark* const h = dead[i];
            expectFailure(quarn_set_event_handler(h, ignoreEvent, NULL),
                          QUARN_ERROR_INVALID_ARGUMENT, 0, "set_event_handler");
            /* The message has to name the function that was called and the reason, so that a host
               which logs only the text can find the faulty call. */
            CHECK(strstr(quarn_get_last_error_message(),
                         "quarn_set_event_handler: benchmark is not a live object") != NULL,
                  "message \"%s\"", quarn_get_last_error_message());
            expectFailure(quarn_set_affinity(h, one, 1), QUARN_ERROR_INVALID_ARGUMENT, 0,
                          "set_affinity");
            expectFailure(quarn_get_affinity(h, list, 1, &count), QUARN_ERROR_INVALID_ARGUMENT, 0,
                          "get_affinity");
            expectFailure(quarn_is_running(h, &running), QUARN_ERROR_INVALID_ARGUMENT, 0,
                          "is_running");
            expectFailure(quarn_launch(h, &score), QUARN_ERROR_INVALID_ARGUMENT, 0, "launch");
            /* Launch differs from the other calls here: even when it refuses the handle, it writes
               its output, -1.0, the value that stands for no score. The score goes back to 0 at
               the end of each round, so the second handle has to earn the -1.0 again. */
            CHECK(score == -1.0f, "launch on a dead handle gave the score %g", (double)score);
            expectFailure(quarn_stop(h), QUARN_ERROR_INVALID_ARGUMENT, 0, "stop");
            CHECK(quarn_get_image_width(h) == 0 && quarn_get_image_height(h) == 0 &&
                      quarn_get_image_ptr(h) == NULL,
                  "image of a dead handle");
            quarn_destroy(h);
            score = 0.0f;
        }
    }
    /* The 7 from the start has survived the refused calls for both dead handles. The live object
       is then asked, to show that calls with dead handles did not disturb it. */
    CHECK(running == 7, "a refused is_running wrote its output");
    expectSuccess(quarn_is_running(later, &running), "is_running on the live object");
    CHECK(running == 0, "the live object is running");
    quarn_destroy(later);
}

/* Carries the handle into launchThread and the results back out. It lives on the stack of the
   function that starts the thread, which must join the thread before it reads status or score, and
   before it returns. */
struct LaunchCall {
    quarn_benchmark* benchmark;
    quarn_status status;
    float score;
};

/* quarn_launch returns only when the run is over, so a test that wants to act during a run needs
   it on a thread of its own. */
static void* launchThread(void* argument) {
    struct LaunchCall* call = (struct LaunchCall*)argument;
    call->status = quarn_launch(call->benchmark, &call->score);
    return NULL;
}

/* Waits up to ten seconds for is_running to give `wanted`. */
static int waitForRunning(quarn_benchmark* benchmark, int wanted) {
    int tries;
    for (tries = 0; tries < 1000; ++tries) {
        /* Starts at -1, which no caller waits for, so a call that fails or writes nothing cannot
           look like the wanted state. 1000 tries of 10 ms give the ten seconds. */
        int running = -1;
        if (quarn_is_running(benchmark, &running) == QUARN_OK && running == wanted) return 1;
        sleepMilliseconds(10);
    }
    return 0;
}

/* A launch that runs out of memory reports it and leaves the object able to run again:
 * with no processors the next run idles until it is stopped, and then gives -1.0. */
static void testLaunchFailureAndStop(void) {
    quarn_benchmark* benchmark = NULL;
    struct LaunchCall call;
    pthread_t thread;
    float score = 0.0f;

    /* On a processor of another vendor the launch tests are left out, and that does not count as a
       failure. Only this test says so; the later ones return silently on the same condition, so
       the notice appears once. */
    if (strcmp(quarn_get_cpu_vendor(), quarn_get_expected_vendor()) != 0) {
        fprintf(stderr, "skipped the launch tests: built for %s, running on %s\n",
                quarn_get_expected_vendor(), quarn_get_cpu_vendor());
        return;
    }
    expectSuccess(quarn_create(&benchmark), "create");
    if (benchmark == NULL) return;

    quarn_fault_fail_next_allocation();
    expectFailure(quarn_launch(benchmark, &score), QUARN_ERROR_OUT_OF_MEMORY, 0,
                  "launch without memory");
    CHECK(score == -1.0f, "a failed launch gave the score %g", (double)score);
    /* Shows that the armed failure was used up by the launch itself. Otherwise it would hit the
       next launch, which is meant to succeed. */
    CHECK(quarn_fault_disarm() == 0, "launch allocated nothing");

    call.benchmark = benchmark;
    /* Both results start with values that a stopped launch must not give, so a thread that never
       filled them in is noticed. */
    call.status = QUARN_ERROR_OTHER;
    call.score = 0.0f;
    CHECK(pthread_create(&thread, NULL, launchThread, &call) == 0, "no thread for launch");
    /* The stop must not come before the run. Stopping an idle object succeeds and does nothing, so
       a launch that began after it would idle without end, and the join below would never return. */
    CHECK(waitForRunning(benchmark, 1), "the run after a failed launch never started");
    expectSuccess(quarn_stop(benchmark), "stop");
    pthread_join(thread, NULL);
    CHECK(call.status == QUARN_OK, "stopped launch returned %d", (int)call.status);
    CHECK(call.score == -1.0f, "stopped launch gave the score %g", (double)call.score);
    CHECK(waitForRunning(benchmark, 0), "still running after launch returned");
    quarn_destroy(benchmark);
}

/* Plain integers are enough: the tests that read these counters use runs without workers and read
   them only after stoppedLaunch has joined the launching thread. The first of those tests relies
   on the initial zeros, the next one resets both counters itself. */
static int linesToFirstCallback = 0;
static int otherEventsToFirstCallback = 0;

static void countEvents(void* user, int32_t type, int32_t param1, const char* param2) {
    (void)user;
    (void)param1;
    /* A log event without text goes to the other counter, which the tests expect to stay at zero,
       so it cannot hide among the report lines. */
    if (type == QUARN_LOG_MESSAGE && param2 != NULL) {
        ++linesToFirstCallback;
    } else {
        ++otherEventsToFirstCallback;
    }
}

/* Launches on another thread, waits for the run, runs `during`, stops and joins. */
static struct LaunchCall stoppedLaunch(quarn_benchmark* benchmark,
                                       void (*during)(quarn_benchmark*)) {
    struct LaunchCall call;
    pthread_t thread;
    call.benchmark = benchmark;
    call.status = QUARN_ERROR_OTHER;
    call.score = 0.0f;
    /* Without a thread the preset results are returned. Their status, QUARN_ERROR_OTHER, makes the
       check of the caller fail too. */
    if (pthread_create(&thread, NULL, launchThread, &call) != 0) {
        CHECK(0, "no thread for launch");
        return call;
    }
    CHECK(waitForRunning(benchmark, 1), "the run never started");
    /* Called on the thread of the test, after the run is known to be on and before it is stopped.
       Since a run without processors does not end by itself, what this changes is sure to meet a
       run in progress. */
    if (during != NULL) during(benchmark);
    expectSuccess(quarn_stop(benchmark), "stop");
    pthread_join(thread, NULL);
    return call;
}

static void clearCallback(quarn_benchmark* benchmark) {
    expectSuccess(quarn_set_event_handler(benchmark, NULL, NULL),
                  "set_event_handler(NULL) during a run");
}

/* The callback set to null while a run goes on: the run keeps reporting to the callback it
 * began with, and the next run sends nothing. With no processors a run lasts until Stop. */
static void testCallbackClearedDuringARun(void) {
    quarn_benchmark* benchmark = NULL;
    struct LaunchCall call;

    if (strcmp(quarn_get_cpu_vendor(), quarn_get_expected_vendor()) != 0) return;
    expectSuccess(quarn_create(&benchmark), "create");
    if (benchmark == NULL) return;
    expectSuccess(quarn_set_event_handler(benchmark, countEvents, NULL), "set_event_handler");

    call = stoppedLaunch(benchmark, clearCallback);
    CHECK(call.status == QUARN_OK && call.score == -1.0f, "stopped launch gave %d, %g",
          (int)call.status, (double)call.score);
    /* Four lines are what a run without workers reports. Fewer would mean that clearing the
       handler cut off the run that had already begun. */
    CHECK(linesToFirstCallback == 4, "the run sent %d report lines to the callback it began with",
          linesToFirstCallback);
    CHECK(otherEventsToFirstCallback == 0, "the run sent %d other events",
          otherEventsToFirstCallback);

    /* Reset between the runs, so that a count above zero can only come from the second one, which
       started after the handler was cleared. */
    linesToFirstCallback = 0;
    call = stoppedLaunch(benchmark, NULL);
    CHECK(call.status == QUARN_OK && call.score == -1.0f, "second launch gave %d, %g",
          (int)call.status, (double)call.score);
    CHECK(linesToFirstCallback == 0 && otherEventsToFirstCallback == 0,
          "a run without a callback sent events to the old one");
    quarn_destroy(benchmark);
}

/* The processor list changed while a run goes on: the run keeps the list it began with (none,
 * so it reports no worker), and the new one is there for the next run. */
static void setThreeProcessors(quarn_benchmark* benchmark) {
    const uint64_t three[3] = {0, 1, 2};
    /* The nines would show an entry that was never written. Checking the last entry along with the
       count tells whether the whole list came back. */
    uint64_t list[3] = {9, 9, 9};
    size_t count = 0;
    expectSuccess(quarn_set_affinity(benchmark, three, 3), "set_affinity during a run");
    expectSuccess(quarn_get_affinity(benchmark, list, 3, &count), "get_affinity during a run");
    CHECK(count == 3 && list[2] == 2, "get_affinity during a run gave %u entries", (unsigned)count);
}

static void testAffinityChangedDuringARun(void) {
    quarn_benchmark* benchmark = NULL;
    struct LaunchCall call;

    if (strcmp(quarn_get_cpu_vendor(), quarn_get_expected_vendor()) != 0) return;
    expectSuccess(quarn_create(&benchmark), "create");
    if (benchmark == NULL) return;
    linesToFirstCallback = 0;
    otherEventsToFirstCallback = 0;
    expectSuccess(quarn_set_event_handler(benchmark, countEvents, NULL), "set_event_handler");
    call = stoppedLaunch(benchmark, setThreeProcessors);
    CHECK(call.status == QUARN_OK && call.score == -1.0f, "stopped launch gave %d, %g",
          (int)call.status, (double)call.score);
    /* Had the run taken over the three processors, its workers would have added lines to the four
       that a run without any reports. The message subtracts those four and so prints only the
       surplus: 7 lines would read as 3. */
    CHECK(linesToFirstCallback == 4, "the run reported %d lines: not the list it began with",
          linesToFirstCallback - 4);
    /* The object now has a list of three processors, yet slot 0 is unknown: the slots belong to
       the last run, which had no workers, and not to the list set for the next one. */
    CHECK(quarn_get_worker_started(benchmark, 0) == -1, "the run without workers has a slot 0");
    quarn_destroy(benchmark);
}

/* quarn_destroy while another thread's launch runs: the run is stopped and waited for before
 * the object goes (the sanitizer builds see any use of freed memory). */
static void testDestroyDuringARun(void) {
    quarn_benchmark* benchmark = NULL;
    struct LaunchCall call;
    pthread_t thread;
    int running = 0;

    if (strcmp(quarn_get_cpu_vendor(), quarn_get_expected_vendor()) != 0) return;
    expectSuccess(quarn_create(&benchmark), "create");
    if (benchmark == NULL) return;
    expectSuccess(quarn_set_event_handler(benchmark, ignoreEvent, NULL), "set_event_handler");
    call.benchmark = benchmark;
    call.status = QUARN_ERROR_OTHER;
    call.score = 0.0f;
    if (pthread_create(&thread, NULL, launchThread, &call) != 0) {
        CHECK(0, "no thread for launch");
        return;
    }
    /* Destroying before the run has begun would test something else: the launch would then find a
       dead handle and be refused, instead of returning QUARN_OK with -1.0 as expected below. */
    CHECK(waitForRunning(benchmark, 1), "the run never started");
    quarn_destroy(benchmark);
    /* The handle counts as dead as soon as quarn_destroy returns, even though the launching thread
       has not been joined yet. Only the value of the pointer is used here, to look the object up. */
    expectFailure(quarn_is_running(benchmark, &running), QUARN_ERROR_INVALID_ARGUMENT, 0,
                  "is_running after destroy");
    pthread_join(thread, NULL);
    CHECK(call.status == QUARN_OK && call.score == -1.0f, "the launch under destroy gave %d, %g",
          (int)call.status, (double)call.score);
}

/* quarn_destroy from inside the object's own callback, on a worker thread (a progress event)
 * and on the launching thread (a report line): the run stops, launch returns, and the object
 * is freed only then. */
static quarn_benchmark* destroyedFromCallback = NULL;
/* Chooses the event on which destroyOnEvent acts. It is set before each launch and not touched
   during a run, so the handler can read it from any thread without a lock. */
static int32_t destroyOnType = QUARN_PROGRESS_EVENT;

static void destroyOnEvent(void* user, int32_t type, int32_t param1, const char* param2) {
    (void)user;
    (void)param1;
    (void)param2;
    if (type == destroyOnType && destroyedFromCallback != NULL) {
        quarn_benchmark* benchmark = destroyedFromCallback;
        /* Cleared before the destroy, not after it: events that still arrive while the run winds
           down find NULL and do not destroy a second time. The test also reads the NULL as proof
           that the handler was reached. */
        destroyedFromCallback = NULL;
        quarn_destroy(benchmark);
    }
}

static void testDestroyFromInsideTheCallback(void) {
    const uint64_t one[1] = {0};
    int pass;
    if (strcmp(quarn_get_cpu_vendor(), quarn_get_expected_vendor()) != 0) return;
    for (pass = 0; pass < 2; ++pass) {
        quarn_benchmark* benchmark = NULL;
        float score = 0.0f;
        int running = 0;
        expectSuccess(quarn_create(&benchmark), "create");
        if (benchmark == NULL) return;
        destroyOnType = pass == 0 ? QUARN_PROGRESS_EVENT : QUARN_LOG_MESSAGE;
        destroyedFromCallback = benchmark;
        expectSuccess(quarn_set_event_handler(benchmark, destroyOnEvent, NULL),
                      "set_event_handler");
        /* Progress events need a worker, so pass 0 sets one processor. It can launch on this very
           thread because the handler ends the run. Pass 1 has no processors and would idle, so it
           is launched on another thread and stopped from here. */
        if (pass == 0) {
            expectSuccess(quarn_set_affinity(benchmark, one, 1), "set_affinity");
            expectSuccess(quarn_launch(benchmark, &score),
                          "launch destroyed from a progress event");
        } else {
            struct LaunchCall call;
            call = stoppedLaunch(benchmark, NULL);
            CHECK(call.status == QUARN_OK, "launch destroyed from a log line gave %d",
                  (int)call.status);
            score = call.score;
        }
        CHECK(score == -1.0f, "a launch destroyed from its callback scored %g", (double)score);
        CHECK(destroyedFromCallback == NULL, "the callback was never called");
        /* In both passes the launch has returned by now, so the object is gone and its handle must
           be refused like any other dead one. */
        expectFailure(quarn_is_running(benchmark, &running), QUARN_ERROR_INVALID_ARGUMENT, 0,
                      "is_running after destroy from the callback");
    }
}

static double secondsSince(const struct timespec* start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    /* The difference in nanoseconds may be negative and still gives the right sum: from 1.9 s to
       3.1 s it is 2 - 0.8 = 1.2. The monotonic clock is used because setting the time of day does
       not move it. */
    return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

static void countRows(void* user, int32_t type, int32_t param1, const char* param2) {
    (void)param2;
    /* Leaves out progress events whose value has reached 100. The count is raised atomically
       because the handler runs on a worker thread while the test polls the same integer, which
       belongs to the test and has to outlive the run. */
    if (type == QUARN_PROGRESS_EVENT && param1 < 100) {
        __atomic_add_fetch((int*)user, 1, __ATOMIC_SEQ_CST);
    }
}

/* A pause after a row is bounded and ends at a stop: a worker in the longest pause allowed
 * lets its launch, and a destroy, return at once. A pause above the limit (what -1 becomes
 * through an unsigned binding among them) is refused and keeps the pause that was set. */
static void testRowPauseEndsAtAStop(void) {
    const uint32_t refused[2] = {QUARN_MAX_ROW_PAUSE_MILLISECONDS + 1, UINT32_MAX};
    const uint64_t one[1] = {0};
    int pass;
    size_t i;
    quarn_benchmark* benchmark = NULL;

    expectSuccess(quarn_create(&benchmark), "create");
    if (benchmark == NULL) return;
    for (i = 0; i < 2; ++i) {
        expectFailure(quarn_set_row_pause(benchmark, refused[i]), QUARN_ERROR_INVALID_ARGUMENT, 0,
                      "set_row_pause above the limit");
        CHECK(strstr(quarn_get_last_error_message(), "QUARN_MAX_ROW_PAUSE_MILLISECONDS") != NULL,
              "message \"%s\"", quarn_get_last_error_message());
    }
    quarn_destroy(benchmark);
    /* The limit is checked when the pause is set, without a launch, so the part above runs on any
       processor. Only what follows needs a run. */
    if (strcmp(quarn_get_cpu_vendor(), quarn_get_expected_vendor()) != 0) return;

    /* Pass 0 stops the run, pass 1 destroys the object from another thread. */
    for (pass = 0; pass < 2; ++pass) {
        struct LaunchCall call;
        pthread_t thread;
        struct timespec stopped;
        int rows = 0;
        int tries;
        benchmark = NULL;
        expectSuccess(quarn_create(&benchmark), "create");
        if (benchmark == NULL) return;
        expectSuccess(quarn_set_row_pause(benchmark, QUARN_MAX_ROW_PAUSE_MILLISECONDS),
                      "set_row_pause at the limit");
        expectSuccess(quarn_set_event_handler(benchmark, countRows, &rows), "set_event_handler");
        /* A single worker, so that nothing else renders while it pauses. That is what makes the
           exact row count below possible. */
        expectSuccess(quarn_set_affinity(benchmark, one, 1), "set_affinity");
        call.benchmark = benchmark;
        call.status = QUARN_ERROR_OTHER;
        call.score = 0.0f;
        if (pthread_create(&thread, NULL, launchThread, &call) != 0) {
            CHECK(0, "no thread for launch");
            quarn_destroy(benchmark);
            return;
        }
        /* The worker's first row is done: it is in its pause now. */
        for (tries = 0; tries < 1000 && __atomic_load_n(&rows, __ATOMIC_SEQ_CST) == 0; ++tries) {
            sleepMilliseconds(10);
        }
        /* Exactly one: 0 would mean that the wait above ran out after its 1000 tries, and 2 that
           the worker went on without pausing. */
        CHECK(rows == 1, "the worker rendered %d rows before its pause", rows);
        /* Taken before the stop or the destroy, so that the time spent inside that call counts as
           well. */
        clock_gettime(CLOCK_MONOTONIC, &stopped);
        if (pass == 0) {
            expectSuccess(quarn_stop(benchmark), "stop during the pause");
            pthread_join(thread, NULL);
        } else {
            quarn_destroy(benchmark);
            /* Destroy has to wait for the run, so it is timed by itself before the join. A worker
               that slept out its minute would show here, far above the ten seconds allowed. */
            CHECK(secondsSince(&stopped) < 10.0, "destroy waited %.1f s for a pausing worker",
                  secondsSince(&stopped));
            pthread_join(thread, NULL);
        }
        /* The pause was a minute; its end at the stop takes moments. */
        CHECK(secondsSince(&stopped) < 10.0, "launch returned %.1f s after the stop (pass %d)",
              secondsSince(&stopped), pass);
        CHECK(call.status == QUARN_OK && call.score == -1.0f, "the stopped launch gave %d, %g",
              (int)call.status, (double)call.score);
        /* In pass 1 the object is already gone; only pass 0 still has to free it. */
        if (pass == 0) quarn_destroy(benchmark);
    }
}

/* Workers whose threads the process has no memory for: with the address space limited so that
 * only some of QUARN_MAX_WORKERS threads fit, a launch fails cleanly with QUARN_ERROR_SYSTEM
 * (or runs, where they all fit) and the process goes on; it never aborts. Run in a child
 * process, whose limit the test's other parts never see. */
static void testWorkersWithoutMemoryFailCleanly(void) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    fprintf(stderr, "skipped the memory limit test: the sanitizers reserve the address space\n");
#else
    pid_t child;
    int status = 0;
    if (strcmp(quarn_get_cpu_vendor(), quarn_get_expected_vendor()) != 0) return;
    if (getenv("QUARN_TEST_EMULATED") != NULL) {
        /* qemu-user keeps RLIMIT_AS for itself: the 4096 workers would all start and render
         * the whole picture, emulated. */
        fprintf(stderr,
                "skipped the memory limit test: the emulator does not limit its program's "
                "address space\n");
        return;
    }
    /* Writes out what is buffered before the process is doubled, so the child starts with empty
       buffers and cannot print the text of its parent again. */
    fflush(NULL);
    child = fork();
    if (child < 0) {
        CHECK(0, "no child process");
        return;
    }
    /* The child reports only through its exit code, because a count of failures raised in its copy
       of the memory would never reach the parent: 2 for the preparation, 3 for create, 4 for the
       settings, 5 for an unexpected status from launch. It leaves with _exit, which skips the exit
       handlers inherited from the parent. */
    if (child == 0) {
        quarn_benchmark* benchmark = NULL;
        struct rlimit limit;
        long pages = 0;
        float score = 0.0f;
        quarn_status launched;
        /* The first number in statm is the present size of the address space in pages. The limit
           has to be built on top of it, since a fixed one could already lie below what the process
           uses. */
        FILE* statm = fopen("/proc/self/statm", "r");
        if (statm == NULL || fscanf(statm, "%ld", &pages) != 1) _exit(2);
        fclose(statm);
        /* Room for the picture and a few hundred threads' stacks, not for 4096 of them. */
        limit.rlim_cur = limit.rlim_max =
            (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + ((rlim_t)768 << 20);
        /* With 2000 pages of 4096 bytes in use, the limit is 8192000 + 805306368 = 813498368
           bytes. It must be in place before the object is created, so that the library does all
           its work under it. */
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        if (quarn_create(&benchmark) != QUARN_OK) _exit(3);
        if (quarn_set_affinity(benchmark, longestList, QUARN_MAX_WORKERS) != QUARN_OK) _exit(4);
        if (quarn_set_row_pause(benchmark, 0) != QUARN_OK) _exit(4);
        if (quarn_set_event_handler(benchmark, ignoreEvent, NULL) != QUARN_OK) _exit(4);
        launched = quarn_launch(benchmark, &score);
        /* How many threads fit depends on the size of their stacks, so both outcomes count as
           good: the system error, whose message is printed, and a run that went through. Any other
           status ends the child with code 5. */
        if (launched == QUARN_ERROR_SYSTEM) {
            fprintf(stderr, "with limited memory: %s\n", quarn_get_last_error_message());
        } else if (launched != QUARN_OK) {
            _exit(5);
        }
        /* Still under the limit: the object must also be freed without trouble after a launch that
           could start only some of its workers. */
        quarn_destroy(benchmark);
        _exit(0);
    }
    if (waitpid(child, &status, 0) != child) {
        CHECK(0, "lost the child process");
        return;
    }
    /* Tells a child that ended by itself from one that was killed. An abort inside the library
       would show as a signal, SIGABRT, and not as an exit code. */
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "the launch with limited memory ended the process (%s %d)",
          WIFEXITED(status) ? "exit" : "signal",
          WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
#endif
}

/* Sizes the caller gives for the structs the library fills: from the first form's size up to
 * QUARN_MAX_STRUCT_SIZE they are taken (and the bytes past the library's form zeroed); below
 * or above, refused before a byte is written (a size field never set, SIZE_MAX among them). */
static void testStructSizesAreBounded(void) {
    struct Case {
        size_t size;
        int taken;
    };
    /* Both ends of the allowed range with their neighbours outside it, then 0 for a size never
       set, and two huge values. If the library zeroed the memory before it checked the size, the
       huge ones would run far out of the buffer. The taken column holds for the run report only;
       the other structs have minimum sizes of their own, used further down. */
    const struct Case cases[] = {
        {0, 0},
        {QUARN_RUN_REPORT_MIN_SIZE - 1, 0},
        {QUARN_RUN_REPORT_MIN_SIZE, 1},
        {QUARN_MAX_STRUCT_SIZE, 1},
        {QUARN_MAX_STRUCT_SIZE + 1, 0},
        {(size_t)1 << 40, 0},
        {SIZE_MAX, 0},
    };
    /* One buffer, larger than the largest size taken, filled with a mark: what a refused call
     * would have written shows as a changed mark. */
    static unsigned char buffer[QUARN_MAX_STRUCT_SIZE * 2];
    quarn_benchmark* benchmark = NULL;
    size_t i, b;
    expectSuccess(quarn_create(&benchmark), "create");
    if (benchmark == NULL) return;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const size_t size = cases[i].size;
        int call;
        for (call = 0; call < 4; ++call) {
            /* 0: the run report; 1: its worker elements; 2, 3: the two picture verdicts. */
            size_t intact = 0;
            quarn_status status;
            quarn_run_report report;
            /* Filled anew before each of the four calls, because the one before it may have
               changed some of the marks. */
            memset(buffer, 0xA5, sizeof buffer);
            if (call == 0) {
                /* The size field stands at the start of the struct, so the bytes go to the front
                   of the buffer. Copying them works for sizes smaller than the struct, where no
                   complete object could be set up. */
                memcpy(buffer, &size, sizeof size);
                status =
                    quarn_get_run_report(benchmark, (quarn_run_report*)(void*)buffer, NULL, 0, 0);
            } else if (call == 1) {
                /* The report itself is valid here, with its true size, so only the element size
                   passed as an argument can lead to a refusal. */
                memset(&report, 0, sizeof report);
                report.size = sizeof report;
                /* A fresh object has no workers: the element size alone is judged. */
                status = quarn_get_run_report(benchmark, &report,
                                              (quarn_worker_report*)(void*)buffer, size, 1);
            } else {
                const unsigned char pixel[3] = {0, 0, 0};
                memcpy(buffer, &size, sizeof size);
                /* Both calls expect QUARN_OK for a size in range. For call 2 this holds although a
                   fresh object has no picture: that is a matter for the verdict, not a failed
                   call. Call 3 needs no object and judges a single black pixel. */
                status = call == 2
                             ? quarn_verify_picture(benchmark,
                                                    (quarn_picture_verdict*)(void*)buffer, NULL, 0)
                             : quarn_verify_pixels(pixel, 1, 1,
                                                   (quarn_picture_verdict*)(void*)buffer, NULL, 0);
            }
            /* The element of call 1 has no minimum below QUARN_WORKER_REPORT_MIN_SIZE here. */
            const int taken =
                call == 1 ? (size >= QUARN_WORKER_REPORT_MIN_SIZE && size <= QUARN_MAX_STRUCT_SIZE)
                : call >= 2
                    ? (size >= QUARN_PICTURE_VERDICT_MIN_SIZE && size <= QUARN_MAX_STRUCT_SIZE)
                    : cases[i].taken;
            if (taken) {
                CHECK(status == QUARN_OK, "call %d with size %llu refused: %s", call,
                      (unsigned long long)size, quarn_get_last_error_message());
            } else {
                expectFailure(status, QUARN_ERROR_INVALID_ARGUMENT, 0, "a size out of bounds");
                /* Only a size above the limit has to be explained by naming that limit. For call
                   1, where the size is an argument and not a field, the text is left open. */
                if (size > QUARN_MAX_STRUCT_SIZE && call != 1) {
                    CHECK(strstr(quarn_get_last_error_message(), "QUARN_MAX_STRUCT_SIZE") != NULL,
                          "message \"%s\"", quarn_get_last_error_message());
                }
            }
            /* Past the size field nothing beyond the size taken is written. */
            for (b = call == 1 ? 0 : sizeof size; b < sizeof buffer; ++b) {
                if (buffer[b] == 0xA5) ++intact;
            }
            if (!taken) {
                /* An exact match: after a refusal, all counted bytes must still hold the mark. */
                CHECK(intact == sizeof buffer - (call == 1 ? 0 : sizeof size),
                      "call %d with size %llu wrote into the caller's memory", call,
                      (unsigned long long)size);
            } else {
                /* A size that is taken allows writes to that many bytes at the front, so at least
                   the rest must keep the mark. With QUARN_MAX_STRUCT_SIZE, half of the buffer,
                   this means no fewer than the whole second half. */
                CHECK(intact >= sizeof buffer - size, "call %d with size %llu wrote past it", call,
                      (unsigned long long)size);
            }
        }
    }
    quarn_destroy(benchmark);
}

int main(void) {
    testVersionAndVendors();
    testFormsStatusesAndVersion();
    testStructSizesAreBounded();
    testProcessorGroups();
    testNullHandles();
    testFreshObjectAndArguments();
    testInjectedFailures();
    testStaleHandlesAndListsTooLong();
    /* Comes before the other launch tests, so its notice about a foreign processor is printed
       ahead of their silent returns. The callback test after it has to stay in front of the
       affinity test, because it counts from the initial zeros. */
    testLaunchFailureAndStop();
    testCallbackClearedDuringARun();
    testAffinityChangedDuringARun();
    testDestroyDuringARun();
    testDestroyFromInsideTheCallback();
    testRowPauseEndsAtAStop();
    testWorkersWithoutMemoryFailCleanly();
    /* The tests share this count and run to the end even after a failure, so one run shows all
       that is wrong. The exit status of 1 is what a test runner goes by. */
    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
