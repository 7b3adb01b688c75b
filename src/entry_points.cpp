// The exported C entry points: thin operations on the one producer.
#include "block_copy.hpp"
#include "block_generator.hpp"
#include "fill_count_waiting.hpp"
#include "producer.hpp"
#include "record_access.hpp"

#include <chrono>
#include <span>

using sineblocks::instance;
using sineblocks::producer;

extern "C" {

SINEBLOCKS_API void SINEBLOCKS_CALL debuter(uint32_t period_ms, uint32_t period_us) {
  producer &p = instance();
  // A worker still running is stopped before anything else, so that at most one ever writes.
  p.stop();
  sineblocks::store_release(p.buffer.fill_count, 0);
  sineblocks::store_release(p.buffer.current_block, 1); // the first block of a run is block 0
  p.running.store(true);
  p.pin.hold(); // before the thread exists, so the worker never runs unpinned
  try {
    p.worker = std::thread(sineblocks::produce_blocks,
                           std::chrono::milliseconds(static_cast<int64_t>(period_ms)),
                           std::chrono::microseconds(static_cast<int64_t>(period_us)));
  } catch (...) {
    p.pin.release();
    throw;
  }
  p.producing.store(true); // only once a worker exists: a failed start leaves waiters unblocked
}

SINEBLOCKS_API void terminer(void) {
  producer &p = instance();
  p.stop();
  p.pin.release();
}

SINEBLOCKS_API int32_t get_fill_count(void) {
  return sineblocks::load_acquire(instance().buffer.fill_count);
}

SINEBLOCKS_API void SINEBLOCKS_CALL get_buffer_blocks(buffer_blocks **out) {
  *out = &instance().buffer;
}

SINEBLOCKS_API int32_t SINEBLOCKS_CALL wait_fill_count(int32_t seen, uint32_t timeout_ms) {
  return sineblocks::await_fill_count_change(instance(), seen, timeout_ms);
}

SINEBLOCKS_API int32_t SINEBLOCKS_CALL copy_latest_block(double *out) {
  return sineblocks::copy_latest(instance().buffer, std::span<double, BLOCK_SIZE>(out, BLOCK_SIZE));
}

} // extern "C"
