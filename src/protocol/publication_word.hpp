// The worker's own account of its publications, kept beside the record where no host can write
// it. One 64-bit word, written by each start before its worker exists and by the worker alone
// while it runs:
//   FILLING    set while the worker writes the samples of block TARGET. A copy of that block
//              could be torn, so a copy never takes it while the mark is up (it is the block
//              published last only if a host wrote current_block).
//   IN_FLIGHT  set before the worker stores current_block, cleared once it has stored fill_count.
//   TARGET     the block being filled or published, so that a fork child, which has no worker,
//              can finish a publication its parent's worker was caught in.
//   HAS_BLOCK  a block of this run has been completed: "no block yet" is told from this, not
//              from fill_count, whose 32 bits pass through 0 again after a wrap.
//   LATEST     the block published last (with HAS_BLOCK), and LABELLED: it holds the samples of
//              the count published with it (the producer's published count). Copies take the
//              block and its count from here and from the published count, never from the
//              record, which a host can write; they only check the record against them. LABELLED is
//              clear when a host's write of fill_count made debuter's worker count on from another
//              value, or when a fork cut short a refill of that very block.
//   the rest   a version that moves at every start, before every fill and at every publication.
//              A copy that finds the same word before and after itself overlapped no fill and no
//              publication. Its 58 bits come round again only after 2^57 blocks: 4,500 years of
//              blocks back to back at 1 us each, so a copy held up for any time a process can
//              live never meets its own word again.
#pragma once

#include <cstdint>

namespace sineblocks {

using publication_word = uint64_t;

inline constexpr publication_word IN_FLIGHT = 1U;
inline constexpr publication_word HAS_BLOCK = 2U;
inline constexpr publication_word FILLING = 4U;
inline constexpr publication_word TARGET = 8U;  // block 1 when set, block 0 when clear
inline constexpr publication_word LATEST = 16U; // likewise
inline constexpr publication_word LABELLED = 32U;
inline constexpr publication_word VERSION_STEP = 64U;

// The word of the next version, with no flag set.
constexpr publication_word next_version(publication_word word) {
  return (word & ~(VERSION_STEP - 1U)) + VERSION_STEP;
}

// The TARGET bit that names `block` (0 or 1).
constexpr publication_word target_bit(uint32_t block) { return block != 0 ? TARGET : 0U; }

constexpr uint32_t target_block(publication_word word) { return (word & TARGET) != 0 ? 1U : 0U; }

// The LATEST bit that names `block` (0 or 1).
constexpr publication_word latest_bit(uint32_t block) { return block != 0 ? LATEST : 0U; }

constexpr uint32_t latest_block(publication_word word) { return (word & LATEST) != 0 ? 1U : 0U; }

// What a word says of the block published last: HAS_BLOCK, LATEST and LABELLED.
constexpr publication_word published_part(publication_word word) {
  return word & (HAS_BLOCK | LATEST | LABELLED);
}

} // namespace sineblocks
