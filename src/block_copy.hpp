// The validated copy of the newest block, as copy_latest_block makes it (the protocol itself is
// in publication_protocol.hpp).
#pragma once

#include "sineblocks.h"

#include <chrono>
#include <cstdint>
#include <span>

namespace sineblocks {

struct producer;

// How long a copy keeps trying while the worker overtakes it. At period 0 a block takes about
// 10 us and a copy about 1 us, so this is hundreds of attempts; only a reader that loses the
// processor for the whole of it runs out.
inline constexpr std::chrono::milliseconds COPY_BOUND{1};

// One of the SINEBLOCKS_* results of copy_latest_block; `out` and `count` are written only with
// SINEBLOCKS_COPIED.
int32_t copy_latest(producer &p, std::span<double, BLOCK_SIZE> out, int32_t &count);

} // namespace sineblocks
