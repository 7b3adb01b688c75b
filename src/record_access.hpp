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
              "a relaxed sample store must compile to a plain store");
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

// Relaxed, not plain: a host may read a block while it is being rewritten, and a relaxed store
// makes that read well-defined (and visible to ThreadSanitizer) at no cost on x86.
inline void store_sample(double &sample, double value) {
  std::atomic_ref<double>(sample).store(value, std::memory_order_relaxed);
}

} // namespace sineblocks
