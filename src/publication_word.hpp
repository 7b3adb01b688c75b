// The worker's own account of its publications, kept beside the record where no host can write
// it. One 32-bit word, written by debuter before a worker starts and by the worker alone while it
// runs:
//   IN_FLIGHT  set before the worker stores current_block, cleared once it has stored fill_count.
//              While it is clear, current_block and fill_count agree unless a host wrote them.
//   HAS_BLOCK  a block of this run has been completed: "no block yet" is told from this, not
//              from fill_count, whose 32 bits pass through 0 again after a wrap.
//   the rest   a version that moves at every start and at every publication. A copy that finds
//              the same word before and after itself was not overtaken.
#pragma once

#include <cstdint>

namespace sineblocks {

inline constexpr uint32_t IN_FLIGHT = 1U;
inline constexpr uint32_t HAS_BLOCK = 2U;
inline constexpr uint32_t VERSION_STEP = 4U;

// The word of the next version, with no flag set.
constexpr uint32_t next_version(uint32_t word) {
  return (word & ~(VERSION_STEP - 1U)) + VERSION_STEP;
}

} // namespace sineblocks
