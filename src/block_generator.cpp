#include "block_generator.hpp"

#include "atomic_access.hpp"
#include "os/worker_pacing.hpp"
#include "producer.hpp"
#include "protocol/publication_protocol.hpp"
#include "protocol/run_protocol.hpp"

#include <cmath>

namespace sineblocks {

namespace {

// Each iteration's own start, and a sleep for what the fill left of the period: until one period
// after the start, when that is still ahead.
class period_pacing {
public:
  period_pacing(std::chrono::nanoseconds period, worker_pacer &pacer)
      : period_(period), pacer_(pacer) {}
  void begin() { start_ = std::chrono::steady_clock::now(); }
  void sleep_out() {
    const auto deadline = start_ + period_;
    if (std::chrono::steady_clock::now() < deadline) {
      pacer_.sleep_until(deadline);
    }
  }

private:
  std::chrono::nanoseconds period_;
  worker_pacer &pacer_;
  std::chrono::steady_clock::time_point start_;
};

} // namespace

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

void produce_blocks(std::chrono::milliseconds period_ms, std::chrono::microseconds period_us) {
  // Both arrive as widened unsigned 32-bit values, so the sum in nanoseconds fits in 64 bits.
  const std::chrono::nanoseconds period = period_ms + period_us;
  producer &p = instance();
  worker_pacer pacer(p.running);
  uint32_t phase_index = 0;
  run_worker<atomic_access>(
      p, [&phase_index](double(&block)[BLOCK_SIZE]) { fill_block(block, phase_index); },
      period_pacing(period, pacer));
}

} // namespace sineblocks
