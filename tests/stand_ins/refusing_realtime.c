/* Real-time scheduling as an unprivileged process gets it under RLIMIT_RTPRIO, while the
 * environment variable SINEBLOCKS_TEST_RTPRIO_LIMIT is set: getrlimit reports the limit it holds
 * (0 and up), and pthread_setschedparam refuses a real-time priority above it with EPERM, as
 * Linux refuses it to a thread without CAP_SYS_NICE; what it allows goes to the C library. Linked
 * into the host tests, whose own definitions come before the C library's, so that a case sees the
 * limit without giving up the rights of the process, which Linux lets none raise again. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

/* The limit set, or -1 when none is. */
static long limit_set(void) {
  const char *const limit = getenv("SINEBLOCKS_TEST_RTPRIO_LIMIT");
  return limit != NULL ? strtol(limit, NULL, 10) : -1;
}

/* Every other limit as the system keeps it, by prlimit rather than the C library's getrlimit
 * through dlsym: the sanitizers' runtimes ask for limits while they start, before dlsym serves. */
int getrlimit(__rlimit_resource_t resource, struct rlimit *limit) {
  const long set = limit_set();
  if (resource == RLIMIT_RTPRIO && set >= 0) {
    limit->rlim_cur = (rlim_t)set;
    limit->rlim_max = (rlim_t)set;
    return 0;
  }
  return prlimit(0, resource, NULL, limit);
}

typedef int (*pthread_setschedparam_fn)(pthread_t, int, const struct sched_param *);

int pthread_setschedparam(pthread_t thread, int policy, const struct sched_param *parameters) {
  const long set = limit_set();
  if ((policy == SCHED_FIFO || policy == SCHED_RR) && set >= 0 &&
      parameters->sched_priority > set) {
    return EPERM;
  }
  pthread_setschedparam_fn next;
  void *const symbol = dlsym(RTLD_NEXT, "pthread_setschedparam");
  memcpy(&next, &symbol, sizeof next);
  return next(thread, policy, parameters);
}
