/* A minimal C host: loads the library at run time, starts a 10 ms worker, reads the newest block
 * each time the count moves, and stops the worker. Built as the README builds its C host, from
 * the repository's root: gcc -std=c11 -Wall -Wpedantic -Iinclude examples/minimal_host.c -ldl
 * Usage: minimal_host [path/to/libsineblocks.so.1] (default: SINEBLOCKS_EXAMPLE_LIBRARY). */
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
#include <string.h>
#include <time.h>

static void *resolve(void *library, const char *name) {
  void *symbol = dlsym(library, name);
  if (symbol == NULL) {
    fprintf(stderr, "minimal_host: %s: %s\n", name, dlerror());
  }
  return symbol;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : SINEBLOCKS_EXAMPLE_LIBRARY;
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "minimal_host: %s\n", dlerror());
    return 2;
  }
  void *symbols[4];
  symbols[0] = resolve(library, "debuter");
  symbols[1] = resolve(library, "terminer");
  symbols[2] = resolve(library, "get_fill_count");
  symbols[3] = resolve(library, "get_buffer_blocks");
  if (!symbols[0] || !symbols[1] || !symbols[2] || !symbols[3]) {
    dlclose(library);
    return 2;
  }
  /* dlsym returns an object pointer, which ISO C does not let a cast turn into a function
   * pointer; POSIX makes its bytes the function's address, so they are copied into variables of
   * the header's pointer types, which have the entry points' calling conventions. */
  sineblocks_debuter_fn start;
  sineblocks_terminer_fn stop;
  sineblocks_get_fill_count_fn fill_count;
  sineblocks_get_buffer_blocks_fn buffer;
  memcpy(&start, &symbols[0], sizeof start);
  memcpy(&stop, &symbols[1], sizeof stop);
  memcpy(&fill_count, &symbols[2], sizeof fill_count);
  memcpy(&buffer, &symbols[3], sizeof buffer);

  buffer_blocks *record;
  buffer(&record);
  start(10, 0);
  int32_t seen = 0;
  const struct timespec poll = {0, 200000};
  while (seen < 10) {
    const int32_t count = fill_count(); /* acquire: the block it announces is complete */
    if (count != seen) {
      const int32_t block = record->current_block;
      printf("block %2d: in block %d, samples 1..3: %.9f %.9f %.9f\n", (int)count, (int)block,
             record->blocks[block][1], record->blocks[block][2], record->blocks[block][3]);
      seen = count;
    }
    nanosleep(&poll, NULL);
  }
  stop();
  dlclose(library);
  return 0;
}
