// What each received block must hold: the library's documented wave, sample n of a run being
// sin((n mod 1000) * 0.00628318), so the block completed at count c starts at n = 1024 (c - 1).
#pragma once

#include "sineblocks.h"

#include <cstdint>
#include <span>

namespace monitor {

// Bit for bit. A count that has wrapped past 2^32 cannot be placed in the stream; monitors run far
// shorter than the 49 days that takes even at one block per millisecond.
bool block_matches(uint32_t count, std::span<const double, BLOCK_SIZE> samples);

} // namespace monitor
