// The worker's two pacings, over any clock and any sleep, so that a test can drive them with a
// clock of its own: each iteration calls begin() before its fill and sleep_out() after its
// publication.
#pragma once

#include <algorithm>
#include <chrono>

namespace sineblocks {

// debuter's: each iteration begins one period after the previous one began, plus the sleep's
// lateness, and a late wake-up is not made up for, so the rate drifts a little below the asked
// one. Hosts rely on it as it is.
template <class Clock, class Sleeper> class relative_pacing {
public:
  relative_pacing(typename Clock::duration period, Sleeper &sleeper)
      : period_(period), sleeper_(sleeper) {}
  void begin() { start_ = Clock::now(); }
  void sleep_out() {
    const auto deadline = start_ + period_;
    if (Clock::now() < deadline) {
      sleeper_.sleep_until(deadline);
    }
  }

private:
  typename Clock::duration period_;
  Sleeper &sleeper_;
  typename Clock::time_point start_;
};

// SINEBLOCKS_STEADY's: iteration k serves the deadline start + k * period, whatever the fills and
// wake-ups took. A deadline missed by at most the catch-up window (one period, and at least 1 ms)
// is still served, at once, so that ordinary lateness costs no blocks; deadlines missed by more
// (a stopped or starved process) are skipped without a burst, and the next one served is the
// first grid point not yet past, so the phase is kept. Period 0 is back to back.
//
// No overflow: the longest period (2^32 - 1 ms plus 2^32 - 1 us) is about 4.3e15 ns, and the next
// deadline never lies more than one period past the clock's present.
template <class Clock, class Sleeper> class steady_pacing {
public:
  steady_pacing(typename Clock::duration period, Sleeper &sleeper)
      : period_(period), window_(std::max<typename Clock::duration>(period, ONE_MILLISECOND)),
        sleeper_(sleeper), deadline_(Clock::now()) {}
  void begin() {}
  void sleep_out() {
    if (period_ == Clock::duration::zero()) {
      return;
    }
    deadline_ += period_;
    const auto now = Clock::now();
    if (now - deadline_ > window_) {
      const auto periods_behind =
          (now - deadline_ + period_ - typename Clock::duration(1)) / period_;
      deadline_ += periods_behind * period_;
    }
    if (now < deadline_) {
      sleeper_.sleep_until(deadline_);
    }
  }

private:
  static constexpr std::chrono::milliseconds ONE_MILLISECOND{1};
  typename Clock::duration period_;
  typename Clock::duration window_;
  Sleeper &sleeper_;
  typename Clock::time_point deadline_;
};

} // namespace sineblocks
