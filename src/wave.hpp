// The wave: which samples block n of a run holds, as sineblocks.h states them at buffer_blocks.
#pragma once

#include "sineblocks.h"

#include <cstdint>

namespace sineblocks {

inline constexpr uint32_t WAVE_LENGTH = 1000; // samples per cycle; the phase index wraps here
// Radians per sample, deliberately this literal and not 2*pi/1000: hosts compare bit for bit.
inline constexpr double PHASE_STEP = 0.00628318;

// Writes the samples of block n of a run (n from 1) into `block`, each with the publication's
// sample store: sample j is sample 1024 (n - 1) + j of the run's wave. n is the block's true
// number, which the 32-bit count wraps.
void fill_block(double (&block)[BLOCK_SIZE], uint64_t n);

} // namespace sineblocks
