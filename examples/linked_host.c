/* A host that links the library instead of loading it, as libsineblocks-dev is for: the system's
 * loader maps the library with the program (libsineblocks.so.1 found by its SONAME, or
 * sineblocks.dll through its import library), and the entry points are called as the header
 * declares them. It names the library's version, starts a 10 ms worker, waits for each block and
 * copies it whole, and stops the worker. Built by the examples' build (sineblocks::sineblocks);
 * against an install, with pkg-config (docs/packaging.md):
 *   cc -std=c11 -Wall -Wpedantic examples/linked_host.c $(pkg-config --cflags --libs sineblocks)
 *      -Wl,-rpath,$(pkg-config --variable=libdir sineblocks)
 * A program linked so needs a library at least as new as each entry point it calls (the header
 * gives each one's version; the Debian packages' symbols file makes the dependency say so):
 * get_version_number came with 1.1.0, the others with 1.0.0. */
#include "sineblocks.h"

#include <stdio.h>

int main(void) {
  const uint32_t version = get_version_number();
  printf("library %u.%u.%u\n", (unsigned)(version / 10000), (unsigned)(version / 100 % 100),
         (unsigned)(version % 100));
  if (start_producing(10, 0, 0) != SINEBLOCKS_STARTED) { /* one block every 10 ms */
    fprintf(stderr, "linked_host: no worker thread\n");
    return 1;
  }
  static double block[BLOCK_SIZE];
  int status = 0;
  for (int32_t seen = 0; seen < 10;) {
    const int32_t count = wait_fill_count(seen, 1000); /* the count, once it has moved */
    if (count == seen) {
      fprintf(stderr, "linked_host: no block in a second after count %d\n", (int)seen);
      status = 1;
      break;
    }
    seen = count;
    int32_t copied;
    if (copy_latest_block(block, &copied) == SINEBLOCKS_COPIED) { /* never torn */
      printf("block %d: %.6f %.6f\n", (int)copied, block[0], block[1]);
    }
  }
  terminer();
  return status;
}
