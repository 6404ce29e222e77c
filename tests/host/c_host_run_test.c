/* A host in plain C that uses only the public header: one whole benchmark run with an event
 * handler and its context pointer, its structured report, and the library's verdict on the
 * picture, right as rendered and wrong after one changed byte. */
#include <quarn/quarn.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>

#include "tests/testkit/c_check.h"

/* Filled by onEvent while quarn_launch runs and read by main once it has returned. lastPercent
   starts at -1, so a run that sends no progress event cannot pass the check for 100. */
struct Context {
    int progressEvents;
    int logLines;
    int lastPercent;
};

/* The user pointer is the one main registers with the handler, so the counts land in main's own
   struct without a global. The counters are plain ints, so the exact totals main checks need calls
   that do not overlap. A log message without text is not counted. */
static void onEvent(void* user, int32_t type, int32_t param1, const char* param2) {
    struct Context* context = (struct Context*)user;
    if (type == QUARN_PROGRESS_EVENT) {
        ++context->progressEvents;
        context->lastPercent = param1;
    } else if (type == QUARN_LOG_MESSAGE && param2 != NULL) {
        ++context->logLines;
    }
}

int main(void) {
    quarn_benchmark* benchmark = NULL;
    struct Context context = {0, 0, -1};
    /* The first processor this process may use, twice; with one processor group, that number
     * plus 64 is the same processor again (a group keeps the number mod 64), which the report
     * must mark as not placed as asked. */
    uint64_t processors[3] = {0, 0, 64};
    quarn_run_report report;
    quarn_worker_report workers[3];
    quarn_picture_verdict verdict;
    uint64_t wrongRows[4];
    float score = 0.0f;
    uint64_t rows = 0, i;

    /* A skip returns 0, so a machine this build is not meant for does not count as a failed test.
       It comes before quarn_create, so there is nothing to destroy yet. */
    if (strcmp(quarn_get_cpu_vendor(), quarn_get_expected_vendor()) != 0) {
        printf("skipped: built for %s, running on %s\n", quarn_get_expected_vendor(),
               quarn_get_cpu_vendor());
        return 0;
    }
    /* The third affinity entry names a processor by its number plus 64, and the checks below
       expect group 0 for every worker. Both hold only with a single group of at most 64. */
    if (quarn_get_processor_group_count() != 1 || quarn_get_processor_group_size(0) > 64) {
        printf("skipped: needs one processor group of at most 64 processors\n");
        return 0;
    }
    {
        cpu_set_t allowed;
        int cpu;
        CPU_ZERO(&allowed);
        /* The loop stops at the first allowed processor. If that is 3, the list becomes 3, 3, 67.
           If the call fails or none of the first 64 is allowed, the defaults 0, 0, 64 stay. */
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            for (cpu = 0; cpu < CPU_SETSIZE && cpu < 64; ++cpu) {
                if (CPU_ISSET(cpu, &allowed)) break;
            }
            /* The library counts the online processors in order; with none offline below it,
             * that is the system's number. */
            if (cpu < 64)
                processors[0] = processors[1] = (uint64_t)cpu, processors[2] = (uint64_t)cpu + 64;
        }
    }
    CHECK(quarn_create(&benchmark) == QUARN_OK, "create");
    /* Everything below needs the object, so the test ends here without one. */
    if (benchmark == NULL) return 1;

    /* The struct is cleared before size is set; the other order would wipe size again. */
    memset(&report, 0, sizeof report);
    report.size = sizeof report;
    /* Totals alone can be asked for: no worker array, with element size and capacity 0. */
    CHECK(quarn_get_run_report(benchmark, &report, NULL, 0, 0) == QUARN_OK, "report before a run");
    CHECK(report.outcome == QUARN_OUTCOME_NONE, "outcome before a run: %d", (int)report.outcome);

    CHECK(quarn_set_event_handler(benchmark, onEvent, &context) == QUARN_OK, "handler");
    CHECK(quarn_set_affinity(benchmark, processors, 3) == QUARN_OK, "affinity");
    CHECK(quarn_launch(benchmark, &score) == QUARN_OK, "launch: %s",
          quarn_get_last_error_message());
    CHECK(score > 0.0f, "score %g", (double)score);
    /* One event per row from its worker, and the final 100 % from quarn_launch. */
    CHECK(context.progressEvents == 481, "progress events through the context: %d",
          context.progressEvents);
    CHECK(context.lastPercent == 100, "last percent %d", context.lastPercent);
    CHECK(context.logLines == 3 + 4, "report lines %d", context.logLines);

    /* Cleared again so that no value from the report before the run can satisfy the checks below. */
    memset(&report, 0, sizeof report);
    report.size = sizeof report;
    CHECK(quarn_get_run_report(benchmark, &report, workers, sizeof workers[0], 3) == QUARN_OK,
          "report");
    CHECK(report.outcome == QUARN_OUTCOME_COMPLETED, "outcome %d", (int)report.outcome);
    CHECK(report.status == QUARN_OK, "status %d", (int)report.status);
    /* Compared exactly, without a tolerance: the report must carry the very value quarn_launch
       returned. */
    CHECK(report.score == score, "report score %g, launch %g", (double)report.score, (double)score);
    CHECK(report.workers == 3 && report.workers_started == 3, "workers %llu, started %llu",
          (unsigned long long)report.workers, (unsigned long long)report.workers_started);
    /* Two workers sharing one processor is no misplacement. Only the third entry counts, whose
       number lies 64 above the processor it gets. */
    CHECK(report.workers_misplaced == 1, "misplaced %llu",
          (unsigned long long)report.workers_misplaced);
    CHECK(report.instruction_set != NULL &&
              strcmp(report.instruction_set, quarn_get_instruction_set()) == 0,
          "instruction set");
    /* How the rows divide among the three workers is not fixed, so only their sum is checked. Each
       worker must still have started and been busy for some time. */
    for (i = 0; i < 3; ++i) {
        rows += (uint64_t)workers[i].rows;
        CHECK(workers[i].started == 1, "worker %llu started", (unsigned long long)i);
        CHECK(workers[i].busy_ns > 0, "worker %llu busy %lld ns", (unsigned long long)i,
              (long long)workers[i].busy_ns);
        /* The report repeats the number as it was asked for, so the third worker shows 67, not 3,
           when the first allowed processor is 3. */
        CHECK(workers[i].processor == processors[i], "worker %llu processor",
              (unsigned long long)i);
        CHECK(workers[i].group == 0, "worker %llu group", (unsigned long long)i);
    }
    CHECK(rows == 480 && report.rows == 480, "rows %llu (report %llu)", (unsigned long long)rows,
          (unsigned long long)report.rows);
    /* Worker 1 needs no check of its own: with exactly one worker misplaced and worker 2 being it,
       worker 1 was placed as asked. */
    CHECK(workers[0].placed_as_asked == 1 && workers[2].placed_as_asked == 0, "placements %d %d",
          (int)workers[0].placed_as_asked, (int)workers[2].placed_as_asked);
    CHECK(workers[2].index_in_group == processors[2], "index in group %llu",
          (unsigned long long)workers[2].index_in_group);
    CHECK(report.max_busy_ns >= report.min_busy_ns && report.min_busy_ns > 0, "min/max busy");
    /* Whole nanoseconds, so the total must match the sum exactly. */
    CHECK(report.total_busy_ns == workers[0].busy_ns + workers[1].busy_ns + workers[2].busy_ns,
          "total busy");

    memset(&verdict, 0, sizeof verdict);
    verdict.size = sizeof verdict;
    CHECK(quarn_verify_picture(benchmark, &verdict, wrongRows, 4) == QUARN_OK, "verify");
    CHECK(verdict.verified == 1 && verdict.wrong_rows == 0 && verdict.first_wrong_row == -1,
          "the rendered picture: verified %d, %llu wrong", (int)verdict.verified,
          (unsigned long long)verdict.wrong_rows);
    CHECK(strcmp(verdict.sha256, quarn_get_reference_sha256()) == 0, "sha256 %s", verdict.sha256);
    /* Row 300 starts at byte 300 * 640 * 3 = 576000, and byte 5 of it is the last of the second
       pixel's three. The exclusive or flips one bit, so the byte differs from before whatever it
       held. */
    quarn_get_image_ptr(benchmark)[300 * 640 * 3 + 5] ^= 0x10;
    CHECK(quarn_verify_picture(benchmark, &verdict, wrongRows, 4) == QUARN_OK, "verify again");
    /* One changed byte makes one wrong row, and the verdict gives the row's index, 300, not the
       byte's. */
    CHECK(verdict.verified == 0 && verdict.wrong_rows == 1 && verdict.first_wrong_row == 300 &&
              wrongRows[0] == 300,
          "one changed byte: verified %d, %llu wrong, first %lld", (int)verdict.verified,
          (unsigned long long)verdict.wrong_rows, (long long)verdict.first_wrong_row);

    /* Comes after the last use of the image, whose pointer is obtained from this object. */
    quarn_destroy(benchmark);
    if (failures == 0) printf("c_host_run_test: passed (score %.1f)\n", (double)score);
    return failures == 0 ? 0 : 1;
}
