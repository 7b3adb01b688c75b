/* A pthread_create that fails, as in a process out of threads, while the environment variable
 * SINEBLOCKS_TEST_FAIL_THREADS is set, and otherwise creates the thread. Linked into the host
 * tests (an executable's own definition comes before every library's, a sanitizer's included),
 * and built as a library to preload into other hosts. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

typedef int (*pthread_create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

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
  return next(thread, attributes, start, argument);
}
