// Durations as users type them, "10ms", "1.5ms", "250us", "5s", "0", and as the monitor writes
// them for people.
#pragma once

#include <cstdint>
#include <string>

namespace monitor {

struct period_fields {
  uint32_t period_ms;
  uint32_t period_us;
};

// The longest duration accepted, for a period and a run alike: 4294967295 ms and 999 us, the
// largest period that the start call's two fields carry as whole milliseconds and the rest
// (about 49.7 days).
inline constexpr uint64_t MAX_MICROSECONDS = 4294967295999;
inline constexpr const char *MAX_TEXT = "4294967.295999s";

// Exact microseconds of `text`. Throws std::invalid_argument with a message naming the problem
// when it is malformed, has no unit or an unknown one, is finer than a microsecond, or is longer
// than MAX_MICROSECONDS.
uint64_t parse_microseconds(const std::string &text);

// The split into the two fields of the start call: whole milliseconds and the rest, exact for
// every duration up to MAX_MICROSECONDS.
period_fields split_period(uint64_t microseconds);

// Exact and short, as a person writes it: in microseconds below a millisecond, in milliseconds
// below a second, else in seconds, with the decimals it needs and no more: "100 us", "0.25 us",
// "1.5 ms", "10 ms", "1 s", "4294967.295999 s". `micro` spells the microsecond: "us" as the
// options take it, or "µs".
std::string exact_duration(double microseconds, const char *micro);

} // namespace monitor
