// The worker's two pacings, over any clock and any sleep, so that a test can drive them with a
// clock of its own: each iteration calls begin() before its fill, which returns the number of the
// block to publish (1 for the run's first), and sleep_out() after its publication.
#pragma once

#include "protocol/publication_protocol.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace sineblocks {

// A real-time worker never runs more than half the time: a stretch of work since its last sleep
// (one fill, or several back to back while late blocks are served) that took more than half a
// period is followed by a sleep at least as long as the stretch, whatever the pacing's own
// deadline says. At a period shorter than a fill (or in a slow, emulated or sanitised build) the
// worker then makes fewer blocks, and a steady count jumps. The stretch is measured in the
// sleeper's cpu_time(), the worker's own processor time where the system keeps one, so that a
// process stopped mid-fill does not count as work.
template <class Sleeper> class duty_cap {
public:
  duty_cap(Sleeper &sleeper, bool realtime)
      : sleeper_(sleeper), realtime_(realtime), awake_from_(sleeper.cpu_time()) {}
  // The earliest the next iteration may begin, the pacing's own being `deadline`.
  template <class TimePoint, class Duration>
  TimePoint next(TimePoint deadline, TimePoint now, Duration period) const {
    if (!realtime_) {
      return deadline;
    }
    const auto worked = std::chrono::duration_cast<Duration>(sleeper_.cpu_time() - awake_from_);
    return worked * 2 > period ? std::max(deadline, now + worked) : deadline;
  }
  void slept() { awake_from_ = sleeper_.cpu_time(); }

private:
  Sleeper &sleeper_;
  bool realtime_;
  std::chrono::nanoseconds awake_from_;
};

// debuter's, as sineblocks.h states it at debuter: each iteration's deadline is one period after
// its own beginning, so the sleep's lateness carries into the next one. Hosts rely on it as it is.
template <class Clock, class Sleeper> class relative_pacing {
public:
  static constexpr bool COUNT_FOLLOWS_THE_RECORD = true;
  relative_pacing(typename Clock::duration period, Sleeper &sleeper, bool realtime)
      : period_(period), sleeper_(sleeper), cap_(sleeper, realtime) {}
  uint64_t begin() {
    start_ = Clock::now();
    return ++block_;
  }
  void sleep_out() {
    const auto now = Clock::now();
    const auto deadline = cap_.next(start_ + period_, now, period_);
    if (now < deadline) {
      sleeper_.sleep_until(deadline);
      cap_.slept();
    }
  }

private:
  typename Clock::duration period_;
  Sleeper &sleeper_;
  duty_cap<Sleeper> cap_;
  typename Clock::time_point start_;
  uint64_t block_ = 0;
};

// SINEBLOCKS_STEADY's, as sineblocks.h states it at start_producing: block n is due at
// origin + (n - 1) * period and published with count n. A block due at most the catch-up window
// ago is served at once (with no sleep before it); a later one is skipped to the newest due block
// that publishable_count allows, and the next deadline is the grid's. Which block is due is
// decided when the iteration begins, after the wake-up. Period 0 is back to back.
//
// No overflow: the longest period (2^32 - 1 ms plus 2^32 - 1 us) is about 4.3e15 ns, and no
// deadline computed lies more than one period past the clock's present, so the products stay
// within 64 bits for 290 years of a run.
template <class Clock, class Sleeper> class steady_pacing {
public:
  static constexpr bool COUNT_FOLLOWS_THE_RECORD = false; // the count is the block's number
  // `origin` is when block 1 is due: the start, taken before the worker existed.
  steady_pacing(typename Clock::duration period, Sleeper &sleeper,
                typename Clock::time_point origin, bool realtime)
      : period_(period), window_(std::max<typename Clock::duration>(period, ONE_MILLISECOND)),
        sleeper_(sleeper), cap_(sleeper, realtime), origin_(origin) {}
  uint64_t begin() {
    if (period_ == Clock::duration::zero()) {
      return ++last_;
    }
    const auto now = Clock::now();
    if (now - due_at(last_ + 1) <= window_) {
      return ++last_;
    }
    const auto newest_due = static_cast<uint64_t>((now - origin_) / period_) + 1;
    last_ = publishable_count(last_, newest_due);
    return last_;
  }
  void sleep_out() {
    if (period_ == Clock::duration::zero()) {
      return;
    }
    const auto now = Clock::now();
    const auto deadline = cap_.next(due_at(last_ + 1), now, period_);
    if (now < deadline) {
      sleeper_.sleep_until(deadline);
      cap_.slept();
    }
  }

private:
  typename Clock::time_point due_at(uint64_t block) const {
    return origin_ + period_ * static_cast<typename Clock::rep>(block - 1);
  }

  static constexpr std::chrono::milliseconds ONE_MILLISECOND{1};
  typename Clock::duration period_;
  typename Clock::duration window_;
  Sleeper &sleeper_;
  duty_cap<Sleeper> cap_;
  typename Clock::time_point origin_;
  uint64_t last_ = 0;
};

} // namespace sineblocks
