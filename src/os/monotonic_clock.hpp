// The library's monotonic clock, which paces the worker and dates the steady runs' origins
// (get_steady_origin_ns), so that hosts can read their own time on the same scale.
#pragma once

#include <chrono>
#include <cstdint>

namespace sineblocks {

// Nanoseconds: CLOCK_MONOTONIC on Linux; on Windows QueryPerformanceCounter's count t at
// frequency f as t / f * 10^9 + (t % f) * 10^9 / f, which cannot overflow.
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
