// The worker's own account of its publications, kept beside the record where no host can write
// it. One 64-bit word, written by each start before its worker exists and by the worker alone
// while it runs:
//   FILLING    set while the worker writes the samples of block TARGET. A copy of that block
//              could be torn (the block is current only if a host wrote current_block), so a
//              copy never takes it while the mark is up.
//   IN_FLIGHT  set before the worker stores current_block, cleared once it has stored fill_count.
//              While it is clear, current_block and fill_count agree unless a host wrote them.
//   TARGET     the block being filled or published, so that a fork child, which has no worker,
//              can finish a publication its parent's worker was caught in.
//   HAS_BLOCK  a block of this run has been completed: "no block yet" is told from this, not
//              from fill_count, whose 32 bits pass through 0 again after a wrap.
//   the rest   a version that moves at every start, before every fill and at every publication.
//              A copy that finds the same word before and after itself overlapped no fill and no
//              publication. Its 60 bits come round again only after 2^59 blocks: 18,000 years
//              of blocks back to back at 1 us each, so a copy held up for any time a process
//              can live never meets its own word again.
#pragma once

#include <cstdint>

namespace sineblocks {

using publication_word = uint64_t;

inline constexpr publication_word IN_FLIGHT = 1U;
inline constexpr publication_word HAS_BLOCK = 2U;
inline constexpr publication_word FILLING = 4U;
inline constexpr publication_word TARGET = 8U; // block 1 when set, block 0 when clear
inline constexpr publication_word VERSION_STEP = 16U;

// The word of the next version, with no flag set.
constexpr publication_word next_version(publication_word word) {
  return (word & ~(VERSION_STEP - 1U)) + VERSION_STEP;
}

// The TARGET bit that names `block` (0 or 1).
constexpr publication_word target_bit(uint32_t block) { return block != 0 ? TARGET : 0U; }

constexpr uint32_t target_block(publication_word word) { return (word & TARGET) != 0 ? 1U : 0U; }

} // namespace sineblocks
