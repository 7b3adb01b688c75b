/* A stand-in for the library whose version and answers the test chooses, for what the real one
 * never says to a host: a version before 1.2.0 that has start_producing, a refusal of flags a
 * version should know, a status no version has. It has every entry point of 1.1; the test sets
 * scripted_version and scripted_start_status, found with dlsym, and reads scripted_starts, the
 * calls of start_producing made. Nothing runs: no worker, no block. */
#include "sineblocks.h"

uint32_t scripted_version = 10100;
int32_t scripted_start_status = SINEBLOCKS_STARTED;
int scripted_starts = 0;

static buffer_blocks record;

void debuter(uint32_t period_ms, uint32_t period_us) {
  (void)period_ms;
  (void)period_us;
}

int32_t start_producing(uint32_t period_ms, uint32_t period_us, uint32_t flags) {
  (void)period_ms;
  (void)period_us;
  (void)flags;
  ++scripted_starts;
  return scripted_start_status;
}

void terminer(void) {}

int32_t get_fill_count(void) { return 0; }

void get_buffer_blocks(buffer_blocks **out) {
  if (out != NULL) {
    *out = &record;
  }
}

int32_t wait_fill_count(int32_t seen, uint32_t timeout_ms) {
  (void)seen;
  (void)timeout_ms;
  return 0; /* no worker runs */
}

int32_t copy_latest_block(double *out, int32_t *count) {
  (void)count;
  return out != NULL ? SINEBLOCKS_NO_BLOCK : SINEBLOCKS_BAD_ARGUMENT;
}

int32_t is_producing(void) { return 0; }

uint32_t get_version_number(void) { return scripted_version; }
