/* The wave the library produces, as include/sineblocks.h states it at buffer_blocks, written once
 * for the C and C++ test programs (Python's tests keep an oracle of their own). C99 or C++. */
#ifndef SINEBLOCKS_TEST_WAVE_H
#define SINEBLOCKS_TEST_WAVE_H

#include "sineblocks.h"

#define WAVE_PERIOD 1000u
#define WAVE_STEP 0.00628318

/* Where sample j of block b of a run (b from 1, its wraps carried) lies in the wave's period:
 * (BLOCK_SIZE (b - 1) + j) mod WAVE_PERIOD. In 32-bit arithmetic, so that a 32-bit host without a
 * C runtime, which has no 64-bit division, can use it too: 2^32 mod 1000 is 296. */
static inline uint32_t wave_phase(uint64_t b, uint32_t j) {
  const uint64_t before = b - 1;
  const uint32_t blocks =
      ((uint32_t)(before >> 32) % WAVE_PERIOD * 296u + (uint32_t)before % WAVE_PERIOD) %
      WAVE_PERIOD;
  return (blocks * (BLOCK_SIZE % WAVE_PERIOD) + j) % WAVE_PERIOD;
}

/* A freestanding host has no sin; it checks the samples it knows by their phase alone. */
#if __STDC_HOSTED__
#include <math.h>

/* Sample j of block b, from the platform's sin at run time, as the library's: a volatile argument
 * keeps the compiler from working out sin of a constant itself, correctly rounded, where the
 * platform's may differ. */
static inline double wave_sample(uint64_t b, uint32_t j) {
  const volatile double argument = (double)wave_phase(b, j) * WAVE_STEP;
  return sin(argument);
}
#endif

#endif /* SINEBLOCKS_TEST_WAVE_H */
