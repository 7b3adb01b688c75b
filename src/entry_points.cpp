// The exported C entry points: thin operations on the one producer. None of them lets an
// exception out: a C host (or ctypes) would die of it.
#include "atomic_access.hpp"
#include "copy_patience.hpp"
#include "os/monotonic_clock.hpp"
#include "producer.hpp"
#include "protocol/publication_protocol.hpp"
#include "protocol/waiting_protocol.hpp"
#include "wait_limit.hpp"

#include <chrono>
#include <span>

using sineblocks::instance;
using sineblocks::producer;

namespace {

producer::start_result start(uint32_t period_ms, uint32_t period_us, uint32_t flags) {
  // Widened before the sum: the longest period, about 4.3e15 ns, fits in 64 bits.
  const std::chrono::nanoseconds period =
      std::chrono::milliseconds(int64_t{period_ms}) + std::chrono::microseconds(int64_t{period_us});
  return instance().start(period, (flags & SINEBLOCKS_STEADY) != 0,
                          (flags & SINEBLOCKS_REALTIME) != 0);
}

} // namespace

extern "C" {

SINEBLOCKS_API void SINEBLOCKS_CALL debuter(uint32_t period_ms, uint32_t period_us) noexcept {
  (void)start(period_ms, period_us, 0); // is_producing() tells a host that asks
}

SINEBLOCKS_API int32_t SINEBLOCKS_CALL start_producing(uint32_t period_ms, uint32_t period_us,
                                                       uint32_t flags) noexcept {
  // Checked before anything is stopped or started. A real-time worker at period 0 would never
  // give the processor back.
  const bool realtime = (flags & SINEBLOCKS_REALTIME) != 0;
  if ((flags & ~uint32_t{SINEBLOCKS_STEADY | SINEBLOCKS_REALTIME}) != 0 ||
      (realtime && period_ms == 0 && period_us == 0)) {
    return SINEBLOCKS_BAD_ARGUMENT;
  }
  switch (start(period_ms, period_us, flags)) {
  case producer::start_result::started:
    return SINEBLOCKS_STARTED;
  case producer::start_result::started_without_realtime:
    return SINEBLOCKS_STARTED_WITHOUT_REALTIME;
  case producer::start_result::failed:
    break;
  }
  return SINEBLOCKS_START_FAILED;
}

SINEBLOCKS_API void terminer(void) noexcept { instance().stop(); }

SINEBLOCKS_API int32_t get_fill_count(void) noexcept {
  return sineblocks::read_fill_count<sineblocks::atomic_access>(instance().buffer);
}

SINEBLOCKS_API void SINEBLOCKS_CALL get_buffer_blocks(buffer_blocks **out) noexcept {
  if (out != nullptr) {
    *out = &instance().buffer;
  }
}

SINEBLOCKS_API int32_t SINEBLOCKS_CALL wait_fill_count(int32_t seen, uint32_t timeout_ms) noexcept {
  producer &p = instance();
  if (timeout_ms == 0) {
    return sineblocks::read_fill_count<sineblocks::atomic_access>(p.buffer);
  }
  return sineblocks::wait_fill_count<sineblocks::atomic_access>(p, seen,
                                                                sineblocks::wait_limit(timeout_ms));
}

SINEBLOCKS_API int32_t SINEBLOCKS_CALL copy_latest_block(double *out, int32_t *count) noexcept {
  if (out == nullptr) {
    return SINEBLOCKS_BAD_ARGUMENT;
  }
  int32_t copied_at = 0;
  std::span<double, BLOCK_SIZE> block(out, BLOCK_SIZE);
  const int32_t status = sineblocks::copy_latest_block<sineblocks::atomic_access>(
      instance(), block, copied_at, sineblocks::copy_patience<sineblocks::monotonic_clock>{});
  if (status == SINEBLOCKS_COPIED && count != nullptr) {
    *count = copied_at;
  }
  return status;
}

SINEBLOCKS_API int32_t is_producing(void) noexcept {
  return sineblocks::atomic_access::load(instance().producing, std::memory_order_seq_cst) ? 1 : 0;
}

SINEBLOCKS_API int64_t get_steady_origin_ns(void) noexcept {
  return sineblocks::atomic_access::load(instance().steady_origin_ns, std::memory_order_acquire);
}

// No instance(): the version is the build's, not the producer's, and asking it touches no state.
SINEBLOCKS_API uint32_t get_version_number(void) noexcept { return SINEBLOCKS_VERSION_NUMBER; }

} // extern "C"
