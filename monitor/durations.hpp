// Durations as users type them: "10ms", "1.5ms", "250us", "5s", "0".
#pragma once

#include <cstdint>
#include <string>

namespace monitor {

struct period_fields {
  uint32_t period_ms;
  uint32_t period_us;
};

// Exact microseconds of `text`. Throws std::invalid_argument with a message naming the problem
// when it is malformed, finer than a microsecond, or larger than 4294967295 of its unit (the
// largest that one field of the library's start call can carry).
uint64_t parse_microseconds(const std::string &text);

// The same split into the two fields of the start call: whole milliseconds and the rest.
period_fields split_period(uint64_t microseconds);

} // namespace monitor
