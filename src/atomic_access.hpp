// How the library's protocols touch shared memory: the policy that publication_protocol.hpp,
// waiting_protocol.hpp and run_protocol.hpp are written against. The model tests instantiate
// the same protocols over Relacy's atomics instead, so the code they check is this code.
//
// The record's fields stay plain int32_t and double in the layout hosts read; std::atomic_ref
// gives each access its ordering without changing a byte, and on x86 and i686 a relaxed, acquire
// or release access is the same plain move. The producer's own atomics are std::atomic.
#pragma once

#include "os/address_wait.hpp"
#include "protocol/block_load.hpp"
#include "sineblocks.h"
#include "vector_load.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace sineblocks {

static_assert(std::atomic_ref<int32_t>::is_always_lock_free,
              "hosts read the counters without a lock, so the library must not take one either");
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free,
              "the publication word is read by copies while the worker stores it");
static_assert(std::atomic_ref<double>::is_always_lock_free,
              "a sample store must compile to a plain store");
static_assert(alignof(buffer_blocks) >= std::atomic_ref<double>::required_alignment,
              "atomic_ref on a sample needs the sample naturally aligned");

struct atomic_access {
  template <class T> static T load(std::atomic<T> &cell, std::memory_order order) {
    return cell.load(order);
  }
  template <class T> static T load(T &cell, std::memory_order order) {
    return std::atomic_ref<T>(cell).load(order);
  }
  template <class T> static void store(std::atomic<T> &cell, T value, std::memory_order order) {
    cell.store(value, order);
  }
  template <class T> static void store(T &cell, T value, std::memory_order order) {
    std::atomic_ref<T>(cell).store(value, order);
  }
  template <class T> static T fetch_add(std::atomic<T> &cell, T value, std::memory_order order) {
    return cell.fetch_add(value, order);
  }
  template <class T> static T fetch_add(T &cell, T value, std::memory_order order) {
    return std::atomic_ref<T>(cell).fetch_add(value, order);
  }
  template <class T> static T fetch_sub(T &cell, T value, std::memory_order order) {
    return std::atomic_ref<T>(cell).fetch_sub(value, order);
  }
  static void fence(std::memory_order order) { std::atomic_thread_fence(order); }

  // The copy's block load (protocol/block_load.hpp). Under ThreadSanitizer, which sees no asm and
  // whose GCC warns at a fence, an acquire load of each sample: it orders more, and every access
  // of the copy stays one that the sanitizer checks. Elsewhere vector_load.hpp's, where it has
  // one for the processor, or the C++ form itself (armhf: ldrexd for each sample, then one dmb).
  template <class T, std::size_t N> static void load_block(std::array<T, N> &to, T (&from)[N]) {
#if defined(__SANITIZE_THREAD__)
    for (std::size_t j = 0; j < N; ++j) {
      to[j] = load(from[j], std::memory_order_acquire);
    }
#elif defined(SINEBLOCKS_VECTOR_LOAD)
    static_assert(sizeof from % VECTOR_LOAD_STEP == 0);
    vector_load(to.data(), from, sizeof from);
#else
    load_each_then_fence<atomic_access>(to, from);
#endif
  }

  // Sleeps while `word` holds `expected`, at most what `limit` has left; may return early.
  template <class Limit> static void wait(uint32_t &word, uint32_t expected, const Limit &limit) {
    wait_on_word(word, expected, limit.left());
  }
  static void wake_all(uint32_t &word) { wake_all_on_word(word); }
};

} // namespace sineblocks
