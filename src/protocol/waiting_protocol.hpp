// Blocking until fill_count moves, so that hosts need not poll it; written once against an
// access policy `A` (atomic_access.hpp in the library, Relacy's atomics in the model tests).
// docs/protocol.md explains it and which models check it.
//
// Invariant: no waiter sleeps through a publication or the end of its run. Waiters sleep on
// `wakeups` only while it holds what they read before checking, and the worker's and the waiter's
// read-modify-writes of `waiters` (acq_rel) order each side's store before its load of the other's
// variable: either the worker sees the waiter, or the waiter sees the new count. (A locked
// instruction rather than a standalone fence, which GCC's ThreadSanitizer does not understand.)
#pragma once

#include <atomic>
#include <cstdint>

namespace sineblocks {

// Blocks until fill_count differs from `seen`, no worker is producing, the run this wait began
// in has ended, or `limit` has expired. Returns fill_count at that moment. `limit` tells
// expired() and is handed to A::wait, which sleeps at most what it has left.
template <class A, class State, class Limit>
int32_t wait_fill_count(State &s, int32_t seen, const Limit &limit) {
  // When this run ends, the wait does, even if a new run has reached the same count by the time
  // the waiter looks again.
  const uint32_t run = A::load(s.run, std::memory_order_seq_cst);
  A::fetch_add(s.waiters, uint32_t{1}, std::memory_order_acq_rel); // then the reads below
  for (;;) {
    const uint32_t wakeups = A::load(s.wakeups, std::memory_order_acquire);
    if (A::load(s.buffer.fill_count, std::memory_order_acquire) != seen ||
        !A::load(s.producing, std::memory_order_seq_cst) ||
        A::load(s.run, std::memory_order_seq_cst) != run || limit.expired()) {
      break;
    }
    A::wait(s.wakeups, wakeups, limit);
  }
  A::fetch_sub(s.waiters, uint32_t{1}, std::memory_order_acq_rel);
  return A::load(s.buffer.fill_count, std::memory_order_acquire);
}

// Makes every waiter look again.
template <class A, class State> void release_waiters(State &s) {
  A::fetch_add(s.wakeups, uint32_t{1}, std::memory_order_release);
  A::wake_all(s.wakeups);
}

// On the worker, after each publication.
template <class A, class State> void notify_waiters(State &s) {
  // A read-modify-write, not a load: it orders the count's store before the read of `waiters`.
  if (A::fetch_add(s.waiters, uint32_t{0}, std::memory_order_acq_rel) != 0) {
    release_waiters<A>(s);
  }
}

} // namespace sineblocks
