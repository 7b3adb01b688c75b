// The worker's routine: a paced loop that fills the block that is not current with the next 1024
// samples of the wave and publishes it (the publication itself is in publication_protocol.hpp).
#pragma once

#include "sineblocks.h"

#include <chrono>
#include <cstdint>

namespace sineblocks {

inline constexpr uint32_t WAVE_LENGTH = 1000; // samples per cycle; the phase index wraps here
// Radians per sample, deliberately this literal and not 2*pi/1000: hosts compare bit for bit.
inline constexpr double PHASE_STEP = 0.00628318;

// Writes the next BLOCK_SIZE samples of the wave into `block`, from `phase_index` on, and leaves
// `phase_index` at the position of the sample after them.
void fill_block(double (&block)[BLOCK_SIZE], uint32_t &phase_index);

// Run on the worker thread until the producer's `running` flag is found false at the top of the
// loop, or is cleared while the worker sleeps; they differ only in the pacing (pacing.hpp).
// produce_blocks, debuter's: each iteration begins a period after the previous one began, and a
// late wake-up is not made up for. produce_blocks_steadily, SINEBLOCKS_STEADY's: iteration k
// begins at start + k * period.
void produce_blocks(std::chrono::milliseconds period_ms, std::chrono::microseconds period_us);
void produce_blocks_steadily(std::chrono::milliseconds period_ms,
                             std::chrono::microseconds period_us);

} // namespace sineblocks
