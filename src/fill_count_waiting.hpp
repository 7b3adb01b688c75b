// Blocking until fill_count moves, so that hosts need not poll it.
//
// Lost wake-ups. A waiter registers (waiters + 1), then reads fill_count, then sleeps on it; the
// worker stores fill_count, then reads `waiters`, and wakes only when someone is registered. Each
// side is a store followed by a load of the other's variable, so each needs a full fence between
// the two: without it both loads could see the old values, the worker would skip the wake and
// the waiter would sleep through the block. Both sides get it from a read-modify-write of
// `waiters` (acq_rel): of two such operations one reads the other's result, so either the worker
// sees the waiter, or the waiter sees the new count. (A locked instruction is a full fence on x86,
// and unlike a standalone fence, GCC's ThreadSanitizer understands it.) The sleep itself compares
// the word and falls asleep in one step, so a store that lands between the waiter's check and its
// sleep is not missed.
#pragma once

#include <cstdint>

namespace sineblocks {

struct producer;

// Blocks until fill_count differs from `seen`, no worker is producing, or `timeout_ms` have
// passed (0: not at all; UINT32_MAX: no limit). Returns fill_count at that moment.
int32_t await_fill_count_change(producer &p, int32_t seen, uint32_t timeout_ms);

// On the worker, after each publication: wakes the waiters, paying nothing when there are none.
void notify_waiters(producer &p);

// After `producing` has been cleared: wakes every waiter, so that it sees no worker runs.
//
// fill_count does not change when a worker stops, so the word's comparison cannot stop a waiter
// that read `producing` just before it was cleared and falls asleep just after this wake. Waiters
// therefore sleep in slices and look at `producing` again after each; that rare waiter returns at
// the end of its slice. (Waking until every waiter has left would instead hang a teardown at
// process exit on Windows, where the waiting threads are already gone.)
void release_waiters(producer &p);

} // namespace sineblocks
