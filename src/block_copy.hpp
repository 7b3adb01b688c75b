// The validated copy of the newest block, as copy_latest_block makes it (the protocol itself is
// in publication_protocol.hpp).
#pragma once

#include "sineblocks.h"

#include <cstdint>
#include <span>

namespace sineblocks {

struct producer;

// One of the SINEBLOCKS_* results of copy_latest_block; `out` and `count` are written only with
// SINEBLOCKS_COPIED.
int32_t copy_latest(producer &p, std::span<double, BLOCK_SIZE> out, int32_t &count);

} // namespace sineblocks
