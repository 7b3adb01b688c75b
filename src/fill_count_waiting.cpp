#include "fill_count_waiting.hpp"

#include "address_wait.hpp"
#include "producer.hpp"
#include "record_access.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace sineblocks {

namespace {

// The longest a waiter sleeps before it looks at `producing` again (see release_waiters).
constexpr std::chrono::milliseconds SLICE{50};

} // namespace

int32_t await_fill_count_change(producer &p, int32_t seen, uint32_t timeout_ms) {
  int32_t &count = p.buffer.fill_count;
  if (timeout_ms == 0) {
    return load_acquire(count);
  }
  const bool forever = timeout_ms == std::numeric_limits<uint32_t>::max();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);

  // The run this wait belongs to: when it ends, the wait does, even if a new run has reached the
  // same count by the time the waiter looks again.
  const uint32_t run = p.run.load();
  p.waiters.fetch_add(1, std::memory_order_acq_rel); // registration, then the read of the count
  while (load_acquire(count) == seen && p.producing.load() && p.run.load() == run) {
    std::chrono::nanoseconds slice = SLICE;
    if (!forever) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) {
        break;
      }
      slice = std::min<std::chrono::nanoseconds>(slice, left);
    }
    wait_on_word(count, seen, slice);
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

void release_waiters(producer &p) { wake_all_on_word(p.buffer.fill_count); }

} // namespace sineblocks
