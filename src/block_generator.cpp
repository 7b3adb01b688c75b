#include "block_generator.hpp"

#include "atomic_access.hpp"
#include "os/worker_pacing.hpp"
#include "pacing.hpp"
#include "producer.hpp"
#include "protocol/publication_protocol.hpp"
#include "protocol/run_protocol.hpp"

#include <cmath>

namespace sineblocks {

void fill_block(double (&block)[BLOCK_SIZE], uint64_t n) {
  // Block n begins at sample 1024 (n - 1) of the run, whose phase is that modulo 1000; reduced
  // first, so that no block number overflows.
  auto phase =
      static_cast<uint32_t>((n - 1) % WAVE_LENGTH * (BLOCK_SIZE % WAVE_LENGTH) % WAVE_LENGTH);
  for (double &sample : block) {
    store_sample<atomic_access>(sample, std::sin(static_cast<double>(phase) * PHASE_STEP));
    if (++phase == WAVE_LENGTH) {
      phase = 0;
    }
  }
}

namespace {

template <template <class, class> class Pacing>
void produce(std::chrono::milliseconds period_ms, std::chrono::microseconds period_us) {
  // Both arrive as widened unsigned 32-bit values, so the sum in nanoseconds fits in 64 bits.
  const std::chrono::nanoseconds period = period_ms + period_us;
  producer &p = instance();
  worker_pacer pacer(p.running);
  run_worker<atomic_access>(
      p, [](double(&block)[BLOCK_SIZE], uint64_t n) { fill_block(block, n); },
      Pacing<std::chrono::steady_clock, worker_pacer>(period, pacer));
}

} // namespace

void produce_blocks(std::chrono::milliseconds period_ms, std::chrono::microseconds period_us) {
  produce<relative_pacing>(period_ms, period_us);
}

void produce_blocks_steadily(std::chrono::milliseconds period_ms,
                             std::chrono::microseconds period_us) {
  produce<steady_pacing>(period_ms, period_us);
}

} // namespace sineblocks
