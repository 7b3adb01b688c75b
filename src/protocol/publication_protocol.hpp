// Publishing a block, and copying the newest one, written once against an access policy `A`
// (atomic_access.hpp in the library, Relacy's atomics in the model tests). docs/protocol.md
// explains the protocol and which models check it.
//
// Invariants: the worker is the record's only writer while it runs, and writes only the block
// that is not current. Every sample store and every counter store is a release that comes after a
// move of the publication word (publication_word.hpp), and the copy's loads are acquires (its
// load of the samples ends as an acquire fence does), so a copy that finds the same word before and
// after itself overlapped no fill and no publication: it is whole and carries its own count, which
// the word and the pending count name, not the record. IN_FLIGHT covers the moment between the two
// counter stores, when they disagree; FILLING keeps a copy off the block being filled.
#pragma once

#include "publication_word.hpp"
#include "sineblocks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sineblocks {

// The block completed at `count` in a run: runs alternate from block 0, whatever the count does.
constexpr uint32_t block_completed_at(int32_t count) {
  return (static_cast<uint32_t>(count) + 1U) % static_cast<uint32_t>(BLOCK_COUNT);
}

// The count a worker that last published `last` publishes when `newest_due` is due: the newest
// one whose block is the one not current, so that the block a count names stays the block of its
// parity (block_completed_at), on which hosts that read the record in place rely. That is
// `newest_due`, or the count before it when the jump to it would be even. `newest_due` is greater
// than `last`.
constexpr uint64_t publishable_count(uint64_t last, uint64_t newest_due) {
  return (newest_due - last) % 2 == 1 ? newest_due : newest_due - 1;
}

// A sample store of the worker; the library's fill and the models' use the same order.
template <class A, class Cell, class Value> void store_sample(Cell &sample, Value value) {
  A::store(sample, value, std::memory_order_release);
}

// Before a worker starts: a new version with no block, so that copies still busy with the last
// run see the word move; then the counters a run begins with.
template <class A, class Record, class Word> void reset_for_run(Record &record, Word &publication) {
  A::store(publication, next_version(A::load(publication, std::memory_order_relaxed)),
           std::memory_order_release);
  A::store(record.fill_count, int32_t{0}, std::memory_order_release);
  A::store(record.current_block, int32_t{1}, std::memory_order_release); // first block: block 0
}

// One iteration's work on the record: `fill` writes the samples of the block it is given (with
// store_sample) and returns the number of the block it wrote (1 for a run's first), which is then
// published. Its count is that number modulo 2^32, or, where `count_follows_record` (debuter's
// pacing), the record's count plus one, as debuter counts: a count a host wrote there
// is carried on from, and the block is then not labelled with its own count.
template <class A, class State, class Fill>
void publish_next_block(State &s, bool count_follows_record, Fill &&fill) {
  auto &record = s.buffer;
  auto &publication = s.publication;
  // Unsigned arithmetic: whatever a host may have written into current_block, the block chosen is
  // 0 or 1, so the worker never writes outside the two blocks.
  const uint32_t next =
      (static_cast<uint32_t>(A::load(record.current_block, std::memory_order_relaxed)) + 1U) %
      static_cast<uint32_t>(BLOCK_COUNT);

  // The word is the worker's alone, so it is read back relaxed. Its store before the fill may be
  // relaxed too: the sample stores after it are releases, so whoever sees one of them sees the
  // word that came before it.
  const publication_word word = A::load(publication, std::memory_order_relaxed);
  const publication_word filling =
      next_version(word) | FILLING | target_bit(next) | published_part(word);
  A::store(publication, filling, std::memory_order_relaxed);
  const uint64_t n = fill(record.blocks[next]);
  const uint32_t count =
      count_follows_record
          ? static_cast<uint32_t>(A::load(record.fill_count, std::memory_order_relaxed)) + 1U
          : static_cast<uint32_t>(n);
  const publication_word labelled = count == static_cast<uint32_t>(n) ? LABELLED : 0U;

  // Relaxed, and covered by the release after it: a fork child that finds IN_FLIGHT finds the
  // whole block and its pending count.
  A::store(s.pending_count, count, std::memory_order_relaxed);
  const publication_word version = next_version(filling);
  A::store(publication, version | IN_FLIGHT | target_bit(next) | (word & HAS_BLOCK) | labelled,
           std::memory_order_release);
  A::store(record.current_block, static_cast<int32_t>(next), std::memory_order_release);
  // The only writer: a store, wrapping modulo 2^32.
  A::store(record.fill_count, static_cast<int32_t>(count), std::memory_order_release);
  // A release: a copy that acquires it while the word still reads as before the publication
  // re-reads the word and finds it moved, so it never pairs this count with an older block.
  A::store(s.published_count, count, std::memory_order_release);
  A::store(publication, version | HAS_BLOCK | latest_bit(next) | labelled,
           std::memory_order_release);
}

// In the child of a fork, which has no worker: the parent's worker may have been caught anywhere
// in publish_next_block. The child sees the stores its releases ordered: a word marked IN_FLIGHT
// comes with the whole block and the pending count stored before it (the word's own store before
// the fill is relaxed, and covered by the releases after it). A fill cut short is forgotten: the
// counters still name the last whole block, unless that was the block being filled (a host wrote
// current_block), which copies in the child then call inconsistent. A publication cut short is
// finished: its block was filled whole. Either way the word is left settled, so that copies in the
// child decide instead of waiting for a worker that is gone.
template <class A, class State> void settle_after_fork(State &s) {
  auto &record = s.buffer;
  const publication_word word = A::load(s.publication, std::memory_order_relaxed);
  if ((word & (FILLING | IN_FLIGHT)) == 0) {
    return;
  }
  publication_word published = published_part(word);
  if ((word & IN_FLIGHT) != 0) {
    // The count that publication carried, which may have jumped: not simply the last one plus 1.
    const uint32_t count = A::load(s.pending_count, std::memory_order_relaxed);
    if (static_cast<uint32_t>(A::load(record.fill_count, std::memory_order_relaxed)) != count) {
      A::store(record.current_block, static_cast<int32_t>(target_block(word)),
               std::memory_order_release);
      A::store(record.fill_count, static_cast<int32_t>(count), std::memory_order_release);
    }
    A::store(s.published_count, count, std::memory_order_release);
    published = HAS_BLOCK | latest_bit(target_block(word)) | (word & LABELLED);
  } else if (target_block(word) == latest_block(word)) {
    published &= ~LABELLED; // torn by the fill that was cut short
  }
  A::store(s.publication, next_version(word) | published, std::memory_order_release);
}

// fill_count as get_fill_count gives it: acquire, so the block it announces is visible whole.
template <class A, class Record> int32_t read_fill_count(Record &record) {
  return A::load(record.fill_count, std::memory_order_acquire);
}

// The validated copy: one of the SINEBLOCKS_* results of copy_latest_block. `out` and `count`
// are written only with SINEBLOCKS_COPIED. The block and its count come from the worker's own
// account (the word and the published count), so a host's writes into the record can make a copy
// fail but never mislabel it. `patience` decides when to stop trying: exhausted() after a failed
// attempt ends the copy as overtaken, pause() comes between attempts.
template <class A, class State, class Out, class Patience>
int32_t copy_latest_block(State &s, Out &out, int32_t &count, Patience &&patience) {
  auto &record = s.buffer;
  auto &publication = s.publication;
  using sample_type =
      std::remove_cvref_t<decltype(A::load(record.blocks[0][0], std::memory_order_relaxed))>;
  constexpr std::size_t size = std::extent_v<decltype(record.blocks), 1>;
  // Copied aside first, so that `out` is written only with a block known to be whole. On a cache
  // line of its own, so that neither the block load's stores nor the copy out of it split lines.
  alignas(64) std::array<sample_type, size> staged;
  for (;;) {
    // Acquire: a word that the worker stored after a publication brings that publication's
    // published count, counters and samples with it.
    const publication_word before = A::load(publication, std::memory_order_acquire);
    if ((before & (HAS_BLOCK | IN_FLIGHT)) == 0) {
      return SINEBLOCKS_NO_BLOCK;
    }
    const uint32_t block = latest_block(before);
    const bool being_refilled = (before & FILLING) != 0 && target_block(before) == block;
    if ((before & IN_FLIGHT) == 0 && !being_refilled) {
      // Acquires: each of these that finds a store made since `before` brings the word stored
      // ahead of it (a fill's, a publication's), so the re-read below sees the word move.
      const auto published =
          static_cast<int32_t>(A::load(s.published_count, std::memory_order_acquire));
      const int32_t seen_count = A::load(record.fill_count, std::memory_order_acquire);
      const int32_t current = A::load(record.current_block, std::memory_order_acquire);
      // The samples, in one operation of the policy that ends as an acquire fence does
      // (block_load.hpp): each that caught a store of a newer fill brings the word's move with it.
      A::load_block(staged, record.blocks[block]);
      if (A::load(publication, std::memory_order_relaxed) == before) {
        // One settled moment: the record must say what the worker's account says, and the block
        // must hold its count's samples. Only a host's write makes either fail.
        if ((before & LABELLED) == 0 || current != static_cast<int32_t>(block) ||
            seen_count != published) {
          return SINEBLOCKS_INCONSISTENT;
        }
        std::copy(staged.begin(), staged.end(), out.begin());
        count = published;
        return SINEBLOCKS_COPIED;
      }
    }
    if (patience.exhausted()) {
      return SINEBLOCKS_OVERTAKEN;
    }
    patience.pause();
  }
}

} // namespace sineblocks
