/* Failures on demand for tests of the C interface. Linked into a test program (or preloaded
 * into a managed host with LD_PRELOAD), it replaces the global operator new and
 * pthread_mutex_lock with versions that fail once when armed, so a test can make the library
 * run out of memory or fail to lock at a chosen call. Arming is per thread: only the arming
 * thread's next call fails. */
#ifndef QUARN_TESTS_FAULT_INJECTION_H
#define QUARN_TESTS_FAULT_INJECTION_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when this file's replacements are the ones the process uses (a program that links it,
 * or a preloaded copy), else 0: then arming has no effect. */
int quarn_fault_active(void);
/* The thread's next operator new (any form) fails with std::bad_alloc. */
void quarn_fault_fail_next_allocation(void);
/* The process's next operator new, on whichever thread, fails with std::bad_alloc: for a call
 * the test cannot make on its own thread (the managed binding launches on a thread of its own). */
void quarn_fault_fail_next_allocation_anywhere(void);
/* The thread's next pthread_mutex_lock called from the quarn library returns `error`
 * without locking. */
void quarn_fault_fail_next_lock(int error);
/* The process's next `count` pthread_create calls made by the quarn library, on any thread,
 * fail with EAGAIN, as when the process may not have more threads. */
void quarn_fault_fail_thread_creations(int count);
/* Disarms every armed failure; returns how many did not happen. */
int quarn_fault_disarm(void);

#ifdef __cplusplus
}
#endif

#endif
