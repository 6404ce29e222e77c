/* A host in plain C that uses only the public header renders the default picture with one
 * worker on each processor it may use (at most QUARN_TEST_WORKERS, when set), and the library
 * finds it correct: the pinned picture in whatever form the tracer runs, also where each run
 * is slow (under an emulator). QUARN_TEST_EXPECTED_FORM, when set, is the form the tracer must
 * run in; another fails at once. */
#include <quarn/quarn.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    quarn_benchmark* benchmark = NULL;
    uint64_t processors[64];
    size_t count = 0;
    size_t limit = 64;
    const char* workers = getenv("QUARN_TEST_WORKERS");
    const char* expectedForm = getenv("QUARN_TEST_EXPECTED_FORM");
    cpu_set_t allowed;
    quarn_picture_verdict verdict;
    float score = 0.0f;
    int cpu;
    int failed = 0;

    if (strcmp(quarn_get_cpu_vendor(), quarn_get_expected_vendor()) != 0) {
        printf("skipped: built for %s, running on %s\n", quarn_get_expected_vendor(),
               quarn_get_cpu_vendor());
        return 0;
    }
    if (quarn_get_processor_group_count() != 1) {
        printf("skipped: needs one processor group\n");
        return 0;
    }
    if (expectedForm != NULL && *expectedForm != '\0' &&
        strcmp(quarn_get_instruction_set(), expectedForm) != 0) {
        fprintf(stderr, "c_host_picture_test: the tracer runs in the %s form, not %s\n",
                quarn_get_instruction_set(), expectedForm);
        return 1;
    }
    if (workers != NULL && atoi(workers) > 0 && atoi(workers) < 64) limit = (size_t)atoi(workers);
    /* The library counts the online processors in order; with none offline, that is the
     * system's numbering. */
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (cpu = 0; cpu < 64 && count < limit; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) processors[count++] = (uint64_t)cpu;
        }
    }
    if (count == 0) processors[count++] = 0;

    if (quarn_create(&benchmark) != QUARN_OK || benchmark == NULL) {
        fprintf(stderr, "c_host_picture_test: create: %s\n", quarn_get_last_error_message());
        return 1;
    }
    if (quarn_set_affinity(benchmark, processors, count) != QUARN_OK ||
        quarn_launch(benchmark, &score) != QUARN_OK || !(score > 0.0f)) {
        fprintf(stderr, "c_host_picture_test: the run failed (score %g): %s\n", (double)score,
                quarn_get_last_error_message());
        failed = 1;
    } else {
        memset(&verdict, 0, sizeof verdict);
        verdict.size = sizeof verdict;
        if (quarn_verify_picture(benchmark, &verdict, NULL, 0) != QUARN_OK || !verdict.verified ||
            strcmp(verdict.sha256, quarn_get_reference_sha256()) != 0) {
            fprintf(stderr, "c_host_picture_test: the picture is wrong: %llu rows, SHA-256 %s\n",
                    (unsigned long long)verdict.wrong_rows, verdict.sha256);
            failed = 1;
        }
    }
    quarn_destroy(benchmark);
    if (!failed) {
        printf(
            "c_host_picture_test: the pinned picture in the %s form on %u workers (score %.1f)\n",
            quarn_get_instruction_set(), (unsigned)count, (double)score);
    }
    return failed;
}
