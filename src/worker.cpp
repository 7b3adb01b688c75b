/*
 * Computes the sine samples and runs the worker's loop on the calling thread. Both routines give
 * run_worker the same fill_block, which keeps no state between calls: the block number alone fixes
 * the samples.
 */
#include "worker.hpp"

#include "atomic_access.hpp"
#include "os/interruptible_sleep.hpp"
#include "pacing.hpp"
#include "protocol/publication_protocol.hpp"
#include "protocol/run_protocol.hpp"

#include <cmath>

namespace sineblocks {

// Block 43 starts at phase 42 * 24 % 1000 = 8, as 43008 % 1000 does.
void fill_block(double (&block)[BLOCK_SIZE], uint64_t n) {
  // Block n begins at sample 1024 (n - 1) of the run, whose phase is that modulo 1000; reduced
  // first, so that no block number overflows.
  auto phase =
      static_cast<uint32_t>((n - 1) % WAVE_LENGTH * (BLOCK_SIZE % WAVE_LENGTH) % WAVE_LENGTH);
  for (double &sample : block) {
    store_sample<atomic_access>(sample, std::sin(static_cast<double>(phase) * PHASE_STEP));
    // Wraps once per block, or twice from a starting phase of 976 up.
    if (++phase == WAVE_LENGTH) {
      phase = 0;
    }
  }
}

void produce_blocks(const worker_state &s, std::chrono::nanoseconds period, bool realtime) {
  interruptible_sleep sleeper(s.running);
  run_worker<atomic_access>(
      s, fill_block,
      relative_pacing<monotonic_clock, interruptible_sleep>(period, sleeper, realtime));
}

void produce_blocks_steadily(const worker_state &s, std::chrono::nanoseconds period,
                             int64_t origin_ns, bool realtime) {
  interruptible_sleep sleeper(s.running);
  // Counted from monotonic_clock's own epoch, so origin_ns must be a reading of that clock.
  const monotonic_clock::time_point origin{std::chrono::nanoseconds(origin_ns)};
  run_worker<atomic_access>(
      s, fill_block,
      steady_pacing<monotonic_clock, interruptible_sleep>(period, sleeper, origin, realtime));
}

} // namespace sineblocks
