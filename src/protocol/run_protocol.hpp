// The worker's loop and the end of a run, written once against an access policy `A`
// (atomic_access.hpp in the library, Relacy's atomics in the model tests).
#pragma once

#include "publication_protocol.hpp"
#include "waiting_protocol.hpp"

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace sineblocks {

// The worker's routine: publishes a block per iteration until `running` is found clear at the top
// of the loop. `pacing.begin()` starts an iteration and returns the number of the block it is to
// publish (1 for a run's first; 64 bits, so it never wraps), `fill(block, n)` writes the samples
// of block n, and `pacing.sleep_out()` sleeps the rest of its period, returning early when
// `running` is cleared. The count published is n modulo 2^32, or, for a pacing whose
// COUNT_FOLLOWS_THE_RECORD (debuter's), the record's count plus one, as it has always been: the
// worker is its only writer, and a count written there by a host is carried on from.
template <class A, class State, class Fill, class Pacing>
void run_worker(State &s, Fill &&fill, Pacing &&pacing) {
  while (s.running.is_set()) {
    const uint64_t n = pacing.begin();
    const uint32_t count =
        std::remove_cvref_t<Pacing>::COUNT_FOLLOWS_THE_RECORD
            ? static_cast<uint32_t>(A::load(s.buffer.fill_count, std::memory_order_relaxed)) + 1U
            : static_cast<uint32_t>(n);
    publish_next_block<A>(s.buffer, s.publication, s.pending_count, count,
                          [&](auto &block) { fill(block, n); });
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
  settle_after_fork<A>(s.buffer, s.publication, s.pending_count);
  end_run<A>(s);
  A::store(s.waiters, uint32_t{0}, std::memory_order_relaxed);
}

} // namespace sineblocks
