// Ordered access to the fields of the shared record. The fields stay plain int32_t and double in
// the layout hosts read; std::atomic_ref gives each access its ordering without changing a byte.
#pragma once

#include "sineblocks.h"

#include <atomic>
#include <cstdint>

namespace sineblocks {

static_assert(std::atomic_ref<int32_t>::is_always_lock_free,
              "hosts read the counters without a lock, so the library must not take one either");
static_assert(std::atomic_ref<double>::is_always_lock_free,
              "a sample store must compile to a plain store");
static_assert(alignof(buffer_blocks) >= std::atomic_ref<double>::required_alignment,
              "atomic_ref on a sample needs the sample naturally aligned");

inline int32_t load_relaxed(int32_t &field) {
  return std::atomic_ref<int32_t>(field).load(std::memory_order_relaxed);
}

inline int32_t load_acquire(int32_t &field) {
  return std::atomic_ref<int32_t>(field).load(std::memory_order_acquire);
}

inline void store_release(int32_t &field, int32_t value) {
  std::atomic_ref<int32_t>(field).store(value, std::memory_order_release);
}

// Samples are atomic so that a host reading a block while it is being rewritten reads defined
// values (and ThreadSanitizer can follow it). Release stores and acquire loads, rather than
// relaxed ones behind fences, because they cost the same plain moves on x86 and i686 while GCC's
// ThreadSanitizer understands them, and fences it does not. What the ordering buys: a reader that
// loads a sample of the next fill also sees every count the worker stored before that fill, so a
// copy validated by re-reading the count cannot accept a block that was being overwritten.
inline void store_sample(double &sample, double value) {
  std::atomic_ref<double>(sample).store(value, std::memory_order_release);
}

inline double load_sample(double &sample) {
  return std::atomic_ref<double>(sample).load(std::memory_order_acquire);
}

} // namespace sineblocks
