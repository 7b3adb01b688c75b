/* A host that links the installed library instead of loading it: starts it, checks the first
 * block bit for bit, stops it. Exit status 0 when all is well. */
#define _POSIX_C_SOURCE 200809L

#include <sineblocks.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

int main(void) {
  buffer_blocks *record = NULL;
  get_buffer_blocks(&record);
  debuter(50, 0);
  const struct timespec poll = {0, 100000};
  for (int i = 0; i < 50000 && get_fill_count() < 1; ++i) {
    nanosleep(&poll, NULL);
  }
  const int32_t count = get_fill_count();
  int mismatches = 0;
  for (int j = 0; j < BLOCK_SIZE; ++j) {
    const double expected = sin((double)(j % 1000) * 0.00628318);
    mismatches += memcmp(&record->blocks[0][j], &expected, sizeof expected) != 0;
  }
  terminer();
  printf("first block: count %d, current block %d, %d mismatched samples\n", (int)count,
         (int)record->current_block, mismatches);
  return count == 1 && record->current_block == 0 && mismatches == 0 ? 0 : 1;
}
