// The library's monotonic clock, which paces the worker and dates the steady runs' origins
// (get_steady_origin_ns), so that hosts can read their own time on the same scale.
#pragma once

#include <chrono>
#include <cstdint>

namespace sineblocks {

// Nanoseconds, from the clock and by the conversion sineblocks.h states at get_steady_origin_ns.
int64_t monotonic_ns();

struct monotonic_clock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<monotonic_clock>;
  static constexpr bool is_steady = true;
  static time_point now() { return time_point(duration(monotonic_ns())); }
};

} // namespace sineblocks
