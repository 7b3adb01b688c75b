/* A host as MSVC builds one: compiled in MSVC mode, linked against sineblocks.lib, so that the
 * DLL is loaded with the process and every entry point is reached through the import library.
 * There is no C runtime to link: the entry point is its own and ends with ExitProcess, and the
 * exit status is the first step that went wrong, numbered as in failed_step (0: all right). */
#include <sineblocks.h>

#include "../host/wave.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int status);

/* The compiler's marker that floating point is used, which the C runtime would define. */
int _fltused = 0;

/* 8 KB: static, so that no stack probe (a C runtime function) is needed. */
static double block[BLOCK_SIZE];

enum failed_step {
  ALL_RIGHT,
  VERSION,
  START,
  NOT_PRODUCING,
  STEADY_ORIGIN,
  WAIT,
  COPY,
  SAMPLES,
  RECORD,
  STOP,
};

static double distance(double a, double b) { return a > b ? a - b : b - a; }

/* The sample of the copied block, that of `count`, at a phase of the wave. */
static double sample_at_phase(int32_t count, uint32_t phase) {
  const uint32_t first = wave_phase((uint32_t)count, 0);
  return block[(phase + WAVE_PERIOD - first) % WAVE_PERIOD];
}

static enum failed_step run(void) {
  if (get_version_number() != SINEBLOCKS_VERSION_NUMBER)
    return VERSION;
  debuter(5, 0); /* replaced at once by the steady start: only its linking and its stack matter */
  if (start_producing(5, 0, SINEBLOCKS_STEADY) != SINEBLOCKS_STARTED)
    return START;
  if (is_producing() != 1)
    return NOT_PRODUCING;
  if (get_steady_origin_ns() < 0)
    return STEADY_ORIGIN;
  /* A few blocks in, so that the copied one begins at a phase other than 0. */
  int32_t seen = 0;
  while (seen < 3) {
    const int32_t now = wait_fill_count(seen, 5000);
    if (now == seen)
      return WAIT;
    seen = now;
  }
  if (get_fill_count() < seen)
    return WAIT;
  int32_t count = 0;
  if (copy_latest_block(block, &count) != SINEBLOCKS_COPIED || count < seen)
    return COPY;
  /* 0 at phase 0, the peak of 1 at 250 and the trough of -1 at 750, to well within 1e-9. */
  if (sample_at_phase(count, 0) != 0.0 || distance(sample_at_phase(count, 250), 1.0) > 1e-9 ||
      distance(sample_at_phase(count, 750), -1.0) > 1e-9)
    return SAMPLES;
  buffer_blocks *record = 0;
  get_buffer_blocks(&record);
  if (record == 0 || record->fill_count < count)
    return RECORD;
  terminer();
  if (is_producing() != 0)
    return STOP;
  return ALL_RIGHT;
}

void host_entry(void) { ExitProcess(run()); }
