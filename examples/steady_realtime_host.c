/* A steady, real-time host: starts a worker with start_producing(period_ms, period_us,
 * SINEBLOCKS_STEADY | SINEBLOCKS_REALTIME), says so when the system refuses real time, and dates
 * each block it copies. Under the steady pacing block c is due at origin + (c - 1) * period, the
 * origin being get_steady_origin_ns() on CLOCK_MONOTONIC, which this host reads too: a block's
 * lateness is the host's reading after its copy less that due time. Linux, library 1.2.0 or
 * later. Built as the README builds its C host, from the repository's root:
 * gcc -std=c11 -Wall -Wpedantic -Iinclude examples/steady_realtime_host.c -ldl
 * Usage: steady_realtime_host [path/to/libsineblocks.so.1 [blocks]] (default:
 * SINEBLOCKS_EXAMPLE_LIBRARY and 20 blocks). */
#define _POSIX_C_SOURCE 200809L

#include "sineblocks.h"

/* The library loaded when no path is given: the one the examples' build made, which it names in
 * full, so that the program finds it from any folder; built by hand, the quick start's, from the
 * repository's root. */
#ifndef SINEBLOCKS_EXAMPLE_LIBRARY
#define SINEBLOCKS_EXAMPLE_LIBRARY "build/main/libsineblocks.so.1"
#endif

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* dlsym returns an object pointer, which ISO C does not let a cast turn into a function pointer;
 * POSIX makes its bytes the function's address, so they are copied into *function, a variable of
 * the header's pointer type for the entry point. */
static int resolve(void *library, const char *name, void *function) {
  void *symbol = dlsym(library, name);
  if (symbol == NULL) {
    fprintf(stderr, "steady_realtime_host: %s\n", dlerror());
    return 0;
  }
  memcpy(function, &symbol, sizeof symbol);
  return 1;
}

static int64_t monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : SINEBLOCKS_EXAMPLE_LIBRARY;
  const long blocks = argc > 2 ? strtol(argv[2], NULL, 10) : 20;
  if (blocks < 1) {
    fprintf(stderr, "usage: steady_realtime_host [library [blocks, at least 1]]\n");
    return 2;
  }
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "steady_realtime_host: %s\n", dlerror());
    return 2;
  }
  sineblocks_get_version_number_fn version = NULL;
  sineblocks_start_producing_fn start = NULL;
  sineblocks_wait_fill_count_fn wait_next = NULL;
  sineblocks_copy_latest_block_fn copy = NULL;
  sineblocks_get_steady_origin_ns_fn steady_origin = NULL;
  sineblocks_terminer_fn stop = NULL;
  /* A library before 1.2.0 lacks get_steady_origin_ns and refuses SINEBLOCKS_REALTIME. */
  if (!resolve(library, "get_version_number", &version) ||
      !resolve(library, "start_producing", &start) ||
      !resolve(library, "wait_fill_count", &wait_next) ||
      !resolve(library, "copy_latest_block", &copy) ||
      !resolve(library, "get_steady_origin_ns", &steady_origin) ||
      !resolve(library, "terminer", &stop) ||
      version() / 10000 != SINEBLOCKS_VERSION_NUMBER / 10000 || version() < 10200) {
    fprintf(stderr, "steady_realtime_host: %s: not a sineblocks %d.x library of 1.2.0 or later\n",
            path, SINEBLOCKS_VERSION_MAJOR);
    dlclose(library);
    return 2;
  }

  const uint32_t period_ms = 10, period_us = 0;
  const int64_t period_ns = (int64_t)period_ms * 1000000 + (int64_t)period_us * 1000;
  const int32_t started = start(period_ms, period_us, SINEBLOCKS_STEADY | SINEBLOCKS_REALTIME);
  if (started == SINEBLOCKS_STARTED_WITHOUT_REALTIME) {
    /* The stream is the same; only the host's load can now delay the worker. */
    fprintf(stderr, "steady_realtime_host: the system refused real time: the worker runs at "
                    "normal priority. sineblocks.h, at SINEBLOCKS_REALTIME, says how to get it: "
                    "SCHED_FIFO, for an unprivileged process as far as its RLIMIT_RTPRIO allows\n");
  } else if (started != SINEBLOCKS_STARTED) {
    fprintf(stderr, "steady_realtime_host: no worker: start_producing answered %d\n", (int)started);
    dlclose(library);
    return 1;
  }
  /* Set before start_producing returns; -1 would mean the run is not steady. */
  const int64_t origin_ns = steady_origin();
  if (origin_ns < 0) {
    fprintf(stderr, "steady_realtime_host: the library gives no steady origin\n");
    stop();
    dlclose(library);
    return 1;
  }
  printf("period %lld us, block 1 due at %lld.%09lld s of CLOCK_MONOTONIC\n",
         (long long)(period_ns / 1000), (long long)(origin_ns / 1000000000),
         (long long)(origin_ns % 1000000000));

  static double block[BLOCK_SIZE];
  int32_t seen = 0;
  for (long printed = 0; printed < blocks;) {
    wait_next(seen, SINEBLOCKS_WAIT_FOREVER); /* until the count moves on from the last copy */
    int32_t count;
    if (copy(block, &count) != SINEBLOCKS_COPIED) {
      continue; /* overtaken, at very short periods only: the next publication */
    }
    const int64_t read_ns = monotonic_ns();
    seen = count;
    /* The count as the block's place on the grid: right for the first 2^32 blocks (497 days at
     * 10 ms); a host that runs longer carries the wraps it sees. */
    const int64_t due_ns = origin_ns + (int64_t)((uint32_t)count - 1u) * period_ns;
    printf("block %u: due at %lld.%09lld s, read %.3f ms late, sample 1 %.6f\n", (unsigned)count,
           (long long)(due_ns / 1000000000), (long long)(due_ns % 1000000000),
           (double)(read_ns - due_ns) / 1e6, block[1]);
    ++printed;
  }
  stop();
  dlclose(library);
  return 0;
}
