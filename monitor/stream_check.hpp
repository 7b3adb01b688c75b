// What each received block must hold: the library's documented wave, sample n of a run being
// sin((n mod 1000) * 0.00628318), so block b of a run (b from 1) starts at n = 1024 (b - 1). b is
// the block's true number, which the 32-bit count wraps: the receiver carries the wraps it sees.
#pragma once

#include "sineblocks.h"

#include <cstdint>
#include <span>

namespace monitor {

// Bit for bit.
bool block_matches(uint64_t block, std::span<const double, BLOCK_SIZE> samples);

// The number of the block completed at `count`, the block last seen being `last` (0 before any):
// counts only rise, so the 32-bit distance from the last one is how far it moved.
constexpr uint64_t block_number(uint64_t last, int32_t count) {
  return last + (static_cast<uint32_t>(count) - static_cast<uint32_t>(last));
}

} // namespace monitor
