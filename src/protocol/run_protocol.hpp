// The worker thread's loop and the end of a run, written once against an access policy `A`
// (atomic_access.hpp in the library, Relacy's atomics in the model tests).
#pragma once

#include "publication_protocol.hpp"
#include "waiting_protocol.hpp"

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace sineblocks {

// Fills the block as block n, and, when a stall inside the fill (a stopped process, a preemption)
// made it too late for the pacing (`pacing.recheck()` answers a newer number), once more as that
// newer block; returns the number whose samples the block holds, which is the one published.
template <class Block, class Fill, class Pacing>
uint64_t fill_in_time(Block &block, uint64_t n, Fill &fill, Pacing &pacing) {
  fill(block, n);
  if (const uint64_t newer = pacing.recheck(); newer != n) {
    n = newer;
    fill(block, n);
  }
  return n;
}

// The loop the worker thread runs: a block per iteration until `running` is found clear at the
// top of the loop. `pacing.begin()` starts an iteration and returns the number of the block to
// fill (1 for a run's first; 64 bits, so it never wraps), `fill(block, n)` writes the samples of
// block n, `pacing.recheck()` after it returns the number to publish, and `pacing.sleep_out()`
// sleeps the rest of the period, returning early when `running` is cleared. The count published
// is the block's number modulo 2^32, or, for a pacing whose COUNT_FOLLOWS_THE_RECORD (debuter's),
// the record's count plus one.
template <class A, class State, class Fill, class Pacing>
void produce_blocks(State &s, Fill &&fill, Pacing &&pacing) {
  constexpr bool follows_record = std::remove_cvref_t<Pacing>::COUNT_FOLLOWS_THE_RECORD;
  while (s.running.is_set()) {
    const uint64_t n = pacing.begin();
    publish_next_block<A>(s, follows_record,
                          [&](auto &block) { return fill_in_time(block, n, fill, pacing); });
    notify_waiters<A>(s);
    pacing.sleep_out();
  }
}

// The control side of the end of a run, before the worker is joined: the flag (which also ends
// the worker's sleep), then what waiters look at, then the waiters' wake. A restart leaves
// `producing` raised, so that to host threads a producer that goes on with a new run never looks
// stopped; the run's waiters return all the same, because the run number moves.
template <class A, class State> void end_run(State &s, bool restarting = false) {
  s.running.clear();
  if (!restarting) {
    A::store(s.producing, false, std::memory_order_seq_cst);
  }
  A::fetch_add(s.run, uint32_t{1}, std::memory_order_seq_cst);
  release_waiters<A>(s);
}

// In the child of a fork, which has only the forking thread: the parent's worker may have been
// caught inside a publication (settle_after_fork), no worker runs here, and none of the parent's
// waiters came along.
template <class A, class State> void settle_child(State &s) {
  settle_after_fork<A>(s);
  end_run<A>(s);
  A::store(s.waiters, uint32_t{0}, std::memory_order_relaxed);
}

} // namespace sineblocks
