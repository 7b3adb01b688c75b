/* A host that links the library instead of loading it: starts it, checks the first block bit for
 * bit, stops it. Exit status 0 when all is well. */
#include <sineblocks.h>

#include "../host/wave.h"

#include <stdio.h>
#include <string.h>

int main(void) {
  buffer_blocks *record = NULL;
  get_buffer_blocks(&record);
  debuter(50, 0);
  wait_fill_count(0, 5000);
  const int32_t count = get_fill_count();
  int mismatches = 0;
  for (int j = 0; j < BLOCK_SIZE; ++j) {
    const double expected = wave_sample(1, (uint32_t)j);
    mismatches += memcmp(&record->blocks[0][j], &expected, sizeof expected) != 0;
  }
  terminer();
  printf("first block: count %d, current block %d, %d mismatched samples\n", (int)count,
         (int)record->current_block, mismatches);
  return count == 1 && record->current_block == 0 && mismatches == 0 ? 0 : 1;
}
