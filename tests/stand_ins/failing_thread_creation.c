/* A pthread_create that fails, as in a process out of threads, while the environment variable
 * SINEBLOCKS_TEST_FAIL_THREADS is set; that makes a thread which waits
 * SINEBLOCKS_TEST_HOLD_THREADS_MS milliseconds before it runs, as one the system is slow to
 * schedule, while that one is set; and otherwise creates the thread. Linked into the host tests (an
 * executable's own definition comes before every library's, a sanitizer's included), and built as a
 * library to preload into other hosts. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef int (*pthread_create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

/* What a held thread runs once it has waited. */
struct held_start {
  void *(*start)(void *);
  void *argument;
  struct timespec hold;
};

static void *start_after_hold(void *held) {
  struct held_start what;
  memcpy(&what, held, sizeof what);
  free(held);
  while (nanosleep(&what.hold, &what.hold) != 0 && errno == EINTR) {
  }
  return what.start(what.argument);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                   void *argument) {
  if (getenv("SINEBLOCKS_TEST_FAIL_THREADS") != NULL) {
    return EAGAIN;
  }
  static pthread_create_fn next = NULL;
  if (next == NULL) {
    void *const symbol = dlsym(RTLD_NEXT, "pthread_create");
    memcpy(&next, &symbol, sizeof next);
  }
  const char *const hold_ms = getenv("SINEBLOCKS_TEST_HOLD_THREADS_MS");
  if (hold_ms == NULL) {
    return next(thread, attributes, start, argument);
  }
  struct held_start *const held = malloc(sizeof *held);
  if (held == NULL) {
    return EAGAIN;
  }
  const long ms = strtol(hold_ms, NULL, 10);
  held->start = start;
  held->argument = argument;
  held->hold.tv_sec = ms / 1000;
  held->hold.tv_nsec = ms % 1000 * 1000000;
  const int created = next(thread, attributes, start_after_hold, held);
  if (created != 0) {
    free(held);
  }
  return created;
}
