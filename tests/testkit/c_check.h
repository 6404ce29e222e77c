/* A check for test programs in C: a failed condition is counted and said on stderr with its
 * place and a printf-style reason, and the program goes on, so that one run shows every
 * failure. The program reports `failures` at its end. One translation unit each: the counter
 * is the program's own. */
#ifndef QUARN_TESTKIT_C_CHECK_H
#define QUARN_TESTKIT_C_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(condition, ...)                                                      \
    do {                                                                           \
        if (!(condition)) {                                                        \
            ++failures;                                                            \
            fprintf(stderr, "%s:%d: %s failed: ", __FILE__, __LINE__, #condition); \
            fprintf(stderr, __VA_ARGS__);                                          \
            fputc('\n', stderr);                                                   \
        }                                                                          \
    } while (0)

#endif
