// How far the host tests' timed checks let each platform miss, in one place. Each bound is wide
// enough that its two outcomes differ by a wide margin on a loaded two-core machine, under an
// emulator or a sanitizer too.
#pragma once

#include <chrono>

namespace host_support {

struct timing_tolerances {
  // A mean interval may be this much shorter than the period: the host's polling, not the worker.
  std::chrono::microseconds early;
  // ... and at most late_periods periods plus late_extra longer: fills and wake-ups run late.
  int late_periods;
  std::chrono::milliseconds late_extra;
  // What "at once" allows for a stop, a wake-up or an unload, measured against sleeps of 30 s.
  std::chrono::milliseconds prompt;
};

using namespace std::chrono_literals;
#ifdef _WIN32
// Wine's timers run late, and not by the same amount from run to run: 1 ms comes as 1.25 to
// 1.7 ms.
inline constexpr timing_tolerances TOLERANCES{50us, 5, 20ms, 5s};
#else
inline constexpr timing_tolerances TOLERANCES{50us, 5, 10ms, 5s};
#endif

} // namespace host_support
