#include "block_generator.hpp"

#include "fill_count_waiting.hpp"
#include "producer.hpp"
#include "publication_word.hpp"
#include "record_access.hpp"
#include "worker_pacing.hpp"

#include <cmath>

namespace sineblocks {

void fill_block(double (&block)[BLOCK_SIZE], uint32_t &phase_index) {
  uint32_t phase = phase_index; // a local, so the atomic stores do not force it back to memory
  for (double &sample : block) {
    store_sample(sample, std::sin(static_cast<double>(phase) * PHASE_STEP));
    if (++phase == WAVE_LENGTH) {
      phase = 0;
    }
  }
  phase_index = phase;
}

void write_next_block(buffer_blocks &record, std::atomic<uint32_t> &publication,
                      uint32_t &phase_index) {
  // Unsigned arithmetic: whatever a host may have written into current_block, the block chosen is
  // 0 or 1, so the worker never writes outside the two blocks.
  const uint32_t next = (static_cast<uint32_t>(load_relaxed(record.current_block)) + 1U) %
                        static_cast<uint32_t>(BLOCK_COUNT);
  // Each sample store is a release (store_sample), so the previous word store is ordered before
  // every sample of this fill: a reader that sees a new sample also sees that word, and can tell
  // that its copy was overtaken.
  fill_block(record.blocks[next], phase_index);

  // Publication: samples, then the index, then the count, each counter store a release, so a
  // host that acquires the new count also sees the index and the finished samples. The word is
  // the worker's alone, so it is read back relaxed. Its IN_FLIGHT store may be relaxed too: the
  // index store after it is a release, so whoever sees the new index sees the flag.
  const uint32_t word = publication.load(std::memory_order_relaxed);
  const uint32_t version = next_version(word);
  publication.store(version | IN_FLIGHT | (word & HAS_BLOCK), std::memory_order_relaxed);
  store_release(record.current_block, static_cast<int32_t>(next));
  // The worker is the only writer, so the count is a plain read and a store, wrapping modulo 2^32.
  store_release(record.fill_count,
                static_cast<int32_t>(static_cast<uint32_t>(load_relaxed(record.fill_count)) + 1U));
  publication.store(version | HAS_BLOCK, std::memory_order_release);
}

void produce_blocks(std::chrono::milliseconds period_ms, std::chrono::microseconds period_us) {
  // Both arrive as widened unsigned 32-bit values, so the sum in nanoseconds fits in 64 bits.
  const std::chrono::nanoseconds period = period_ms + period_us;
  producer &p = instance();
  worker_pacer pacer(p.running);

  uint32_t phase_index = 0;
  while (p.running.is_set()) {
    const auto start = std::chrono::steady_clock::now();
    write_next_block(p.buffer, p.publication, phase_index);
    notify_waiters(p);

    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed < period) {
      pacer.sleep(period - elapsed);
    }
  }
}

} // namespace sineblocks
