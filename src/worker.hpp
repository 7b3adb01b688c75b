// The worker's routine: a paced loop that fills the block that is not current with the next 1024
// samples of the wave and publishes it (the publication itself is in publication_protocol.hpp).
#pragma once

#include "os/running_flag.hpp"
#include "os/worker_thread.hpp"
#include "protocol/publication_word.hpp"
#include "sineblocks.h"

#include <chrono>
#include <cstdint>

namespace sineblocks {

inline constexpr uint32_t WAVE_LENGTH = 1000; // samples per cycle; the phase index wraps here
// Radians per sample, deliberately this literal and not 2*pi/1000: hosts compare bit for bit.
inline constexpr double PHASE_STEP = 0.00628318;

// Writes the samples of block n of a run (n from 1) into `block`: sample j is sample
// 1024 (n - 1) + j of the run's wave. n is the block's true number, which the 32-bit count wraps.
void fill_block(double (&block)[BLOCK_SIZE], uint64_t n);

// What the worker writes and reads of the producer, handed to it by the start: the record, the
// flag that keeps it going, the publication's private words, and what its waiters sleep on.
struct worker_state {
  buffer_blocks &buffer;
  running_flag &running;
  publication_word &publication;
  uint32_t &pending_count;
  uint32_t &published_count;
  uint32_t &waiters;
  uint32_t &wakeups;
};

// Run on the worker thread until the producer's `running` flag is found false at the top of the
// loop, or is cleared while the worker sleeps; they differ only in the pacing (pacing.hpp):
// produce_blocks is debuter's, produce_blocks_steadily SINEBLOCKS_STEADY's, the only one to use
// run.origin_ns.
void produce_blocks(const worker_state &s, const run_parameters &run);
void produce_blocks_steadily(const worker_state &s, const run_parameters &run);

} // namespace sineblocks
