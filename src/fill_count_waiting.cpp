#include "fill_count_waiting.hpp"

#include "address_wait.hpp"
#include "producer.hpp"
#include "record_access.hpp"

#include <chrono>
#include <limits>
#include <thread>

namespace sineblocks {

int32_t await_fill_count_change(producer &p, int32_t seen, uint32_t timeout_ms) {
  int32_t &count = p.buffer.fill_count;
  if (timeout_ms == 0) {
    return load_acquire(count);
  }
  const bool forever = timeout_ms == std::numeric_limits<uint32_t>::max();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);

  p.waiters.fetch_add(1, std::memory_order_acq_rel); // registration, then the read of the count
  while (load_acquire(count) == seen && p.producing.load()) {
    std::optional<std::chrono::nanoseconds> left;
    if (!forever) {
      left = deadline - std::chrono::steady_clock::now();
      if (*left <= std::chrono::nanoseconds::zero()) {
        break;
      }
    }
    wait_on_word(count, seen, left);
  }
  p.waiters.fetch_sub(1, std::memory_order_acq_rel);
  return load_acquire(count);
}

void notify_waiters(producer &p) {
  // A read-modify-write, not a load: it orders the count's store before the read of `waiters`.
  if (p.waiters.fetch_add(0, std::memory_order_acq_rel) != 0) {
    wake_all_on_word(p.buffer.fill_count);
  }
}

void release_waiters(producer &p) {
  while (p.waiters.load() != 0) {
    wake_all_on_word(p.buffer.fill_count);
    std::this_thread::yield();
  }
}

} // namespace sineblocks
