#include "block_generator.hpp"

#include "atomic_access.hpp"
#include "os/worker_pacing.hpp"
#include "pacing.hpp"
#include "producer.hpp"
#include "protocol/publication_protocol.hpp"
#include "protocol/run_protocol.hpp"

#include <cmath>

namespace sineblocks {

void fill_block(double (&block)[BLOCK_SIZE], uint32_t &phase_index) {
  uint32_t phase = phase_index; // a local, so the atomic stores do not force it back to memory
  for (double &sample : block) {
    store_sample<atomic_access>(sample, std::sin(static_cast<double>(phase) * PHASE_STEP));
    if (++phase == WAVE_LENGTH) {
      phase = 0;
    }
  }
  phase_index = phase;
}

namespace {

template <template <class, class> class Pacing>
void produce(std::chrono::milliseconds period_ms, std::chrono::microseconds period_us) {
  // Both arrive as widened unsigned 32-bit values, so the sum in nanoseconds fits in 64 bits.
  const std::chrono::nanoseconds period = period_ms + period_us;
  producer &p = instance();
  worker_pacer pacer(p.running);
  uint32_t phase_index = 0;
  run_worker<atomic_access>(
      p, [&phase_index](double(&block)[BLOCK_SIZE]) { fill_block(block, phase_index); },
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
