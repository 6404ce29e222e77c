/* A host of the installed library: one benchmark run through the C interface on up to four
 * processors of group 0, checked as a host would check it. Prints the library's version and
 * the score; exits 1 on any failure. Built by tests/install/CMakeLists.txt (find_package) and
 * by scripts/test-install with pkg-config. */
#include <quarn/quarn.h>
#include <stdint.h>
#include <stdio.h>

static int progressEvents = 0;
static int lastProgress = -1;

static void onEvent(void* user, int32_t type, int32_t param1, const char* param2) {
    (void)user;
    (void)param2;
    if (type == 0) {
        ++progressEvents;
        lastProgress = param1;
    }
}

static int fail(const char* what) {
    fprintf(stderr, "embed_run: %s: %s\n", what, quarn_get_last_error_message());
    return 1;
}

int main(void) {
    quarn_benchmark* benchmark = NULL;
    uint64_t processors[4];
    size_t count = 0;
    float score = -1.0f;
    uint32_t available = quarn_get_processor_group_size(0);

    printf("library %s, built for %s, running on %s\n", quarn_get_version(),
           quarn_get_expected_vendor(), quarn_get_cpu_vendor());
    if (available == 0) {
        fprintf(stderr, "embed_run: the library sees no processor\n");
        return 1;
    }
    while (count < 4 && count < available) {
        processors[count] = count;
        ++count;
    }
    if (quarn_create(&benchmark) != QUARN_OK) return fail("quarn_create");
    if (quarn_set_event_handler(benchmark, onEvent, NULL) != QUARN_OK)
        return fail("quarn_set_event_handler");
    if (quarn_set_affinity(benchmark, processors, count) != QUARN_OK)
        return fail("quarn_set_affinity");
    if (quarn_launch(benchmark, &score) != QUARN_OK) return fail("quarn_launch");
    if (!(score > 0.0f)) {
        fprintf(stderr, "embed_run: the run gave no score (%g)\n", (double)score);
        return 1;
    }
    if (quarn_get_image_width(benchmark) != 640 || quarn_get_image_height(benchmark) != 480 ||
        quarn_get_image_ptr(benchmark) == NULL) {
        fprintf(stderr, "embed_run: no 640x480 picture after the run\n");
        return 1;
    }
    if (progressEvents == 0 || lastProgress != 100) {
        fprintf(stderr, "embed_run: %d progress events, the last %d (not 100)\n", progressEvents,
                lastProgress);
        return 1;
    }
    quarn_destroy(benchmark);
    printf("score %.1f on %u processors, %d progress events\n", (double)score, (unsigned)count,
           progressEvents);
    return 0;
}
