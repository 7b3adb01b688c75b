/* Stalls a steady run's whole process at random moments and watches its count from outside, to
 * count the blocks published far behind the grid: a stall that lands inside a fill would publish
 * the count chosen before it.
 *
 * Build and run (as root: the watcher reads the child's record with process_vm_readv):
 *   gcc -O2 -Wall -Wpedantic -Iinclude bench/probes/stall_probe.c -o stall_probe -ldl -lpthread
 *   taskset -c 2,3 ./stall_probe build/release/libsineblocks.so.1 1000
 * The child runs SINEBLOCKS_STEADY at 50 us; the parent stops it (SIGSTOP) for 1 to 11 ms every
 * 2 to 22 ms, while a thread of its own, never stopped, polls fill_count and takes each change's
 * lag: the newest due block at that moment less the count. The catch-up window at 50 us is 1 ms,
 * 20 grid points; a lag above 21 is a count published later than the window allows. */
#define _GNU_SOURCE
#include "sineblocks.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { PERIOD_US = 50, WINDOW_POINTS = 21 };

static pid_t child;
static buffer_blocks *remote; /* the record's address in the child */
static int64_t origin_ns;
static volatile int watching = 1;
static long changes, late, max_lag;

/* dlsym returns an object pointer, which ISO C does not let a cast turn into a function pointer;
 * POSIX makes its bytes the function's address, so they are copied into *function, a variable of
 * the header's pointer type for the entry point. */
static int resolve(void *library, const char *name, void *function) {
  void *symbol = dlsym(library, name);
  memcpy(function, &symbol, sizeof symbol);
  return symbol != NULL;
}

static int64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void *watch(void *unused) {
  (void)unused;
  int32_t seen = 0;
  while (watching) {
    int32_t count;
    struct iovec local = {&count, sizeof count};
    struct iovec far = {&remote->fill_count, sizeof count};
    if (process_vm_readv(child, &local, 1, &far, 1, 0) != (ssize_t)sizeof count || count == seen) {
      continue;
    }
    const long newest = (long)((now_ns() - origin_ns) / (PERIOD_US * 1000)) + 1;
    const long lag = newest - (long)(uint32_t)count;
    seen = count;
    ++changes;
    late += lag > WINDOW_POINTS;
    max_lag = lag > max_lag ? lag : max_lag;
  }
  return NULL;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: stall_probe LIBRARY STALLS\n");
    return 2;
  }
  const int stalls = atoi(argv[2]);
  int channel[2];
  if (pipe(channel) != 0) {
    return 1;
  }
  child = fork();
  if (child == 0) {
    void *library = dlopen(argv[1], RTLD_NOW);
    if (library == NULL) {
      _exit(2);
    }
    sineblocks_start_producing_fn start;
    sineblocks_get_buffer_blocks_fn record;
    sineblocks_get_steady_origin_ns_fn origin;
    if (!resolve(library, "start_producing", &start) ||
        !resolve(library, "get_buffer_blocks", &record) ||
        !resolve(library, "get_steady_origin_ns", &origin) ||
        start(0, PERIOD_US, SINEBLOCKS_STEADY) != 0) {
      _exit(2);
    }
    buffer_blocks *address;
    record(&address);
    const int64_t at = origin();
    if (write(channel[1], &address, sizeof address) != sizeof address ||
        write(channel[1], &at, sizeof at) != sizeof at) {
      _exit(1);
    }
    pause();
    _exit(0);
  }
  if (read(channel[0], &remote, sizeof remote) != sizeof remote ||
      read(channel[0], &origin_ns, sizeof origin_ns) != sizeof origin_ns) {
    fprintf(stderr, "%s: the child could not start a steady run\n", argv[1]);
    return 1;
  }
  pthread_t watcher;
  pthread_create(&watcher, NULL, watch, NULL);
  srand(1);
  for (int i = 0; i < stalls; ++i) {
    usleep(2000 + (useconds_t)(rand() % 20000));
    kill(child, SIGSTOP);
    usleep(1000 + (useconds_t)(rand() % 10000));
    kill(child, SIGCONT);
  }
  usleep(100000);
  watching = 0;
  pthread_join(watcher, NULL);
  kill(child, SIGKILL);
  waitpid(child, NULL, 0);
  printf("%d stalls, %ld count changes, %ld more than %d grid points behind, at most %ld\n", stalls,
         changes, late, WINDOW_POINTS, max_lag);
  return 0;
}
