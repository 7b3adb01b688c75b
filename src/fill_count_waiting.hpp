// wait_fill_count on the library's clock (the protocol itself is in waiting_protocol.hpp).
#pragma once

#include <cstdint>

namespace sineblocks {

struct producer;

// Blocks until fill_count differs from `seen`, no worker is producing, the run the wait began in
// has ended, or `timeout_ms` have passed (0: not at all; UINT32_MAX: no limit). Returns
// fill_count at that moment.
int32_t await_fill_count_change(producer &p, int32_t seen, uint32_t timeout_ms);

} // namespace sineblocks
