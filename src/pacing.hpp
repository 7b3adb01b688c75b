// The worker's two pacings, over any clock and any sleep, so that a test can drive them with a
// clock of its own. Each iteration calls begin() before its fill, which returns the number of the
// block to fill (1 for the run's first); recheck() after the fill, which returns the number to
// publish: the same, or a newer one, whose samples the worker then fills once more; and
// sleep_out() after the publication.
#pragma once

#include "protocol/publication_protocol.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace sineblocks {

// The real-time worker's half-time rule and its bound on what a pause charges, as sineblocks.h
// states them at SINEBLOCKS_REALTIME. Built only for a real-time worker: one at normal priority is
// not held to it and reads no CPU clock. The processor time is `CpuClock::now()`, read once per
// iteration, after the publication, so that the way into and out of each sleep falls into a cycle.
template <class Clock, class CpuClock> class duty_cap {
public:
  using time_point = typename Clock::time_point;

  duty_cap(const CpuClock &cpu, typename Clock::duration period)
      : cpu_(cpu),
        longest_charge_(std::max<std::chrono::nanoseconds>(10 * period, LONGEST_CHARGE_FLOOR)),
        decided_at_(cpu.now()), cycle_from_(Clock::now()) {}

  // Once per iteration, after the publication: when the next one may begin, the pacing's own
  // deadline being `deadline` and the clock's present `now`. A cycle is measured from the deadline
  // the worker slept until (its wake-up path is the next cycle's work), or from `now` when it
  // did not sleep.
  time_point next(time_point deadline, time_point now) {
    const std::chrono::nanoseconds cpu = cpu_.now();
    const std::chrono::nanoseconds charged = std::min(cpu - decided_at_, longest_charge_);
    decided_at_ = cpu;
    const time_point earliest =
        cycle_from_ + std::chrono::duration_cast<typename Clock::duration>(2 * charged);
    const time_point wake = std::max(earliest, deadline);
    cycle_from_ = std::max(wake, now);
    return wake;
  }

private:
  static constexpr std::chrono::milliseconds LONGEST_CHARGE_FLOOR{10};
  const CpuClock &cpu_;
  std::chrono::nanoseconds longest_charge_;
  std::chrono::nanoseconds decided_at_;
  time_point cycle_from_;
};

// A pacing's deadline as the cap, when there is one, moves it.
template <class Cap, class TimePoint>
TimePoint capped(std::optional<Cap> &cap, TimePoint deadline, TimePoint now) {
  return cap ? cap->next(deadline, now) : deadline;
}

// debuter's, as sineblocks.h states it at debuter: each iteration's deadline is one period after
// its own beginning, so the sleep's lateness carries into the next one. Hosts rely on it as it is.
template <class Clock, class Sleeper, class CpuClock> class relative_pacing {
public:
  static constexpr bool COUNT_FOLLOWS_THE_RECORD = true;
  using cap = duty_cap<Clock, CpuClock>;
  relative_pacing(typename Clock::duration period, Sleeper &sleeper, std::optional<cap> cap)
      : period_(period), sleeper_(sleeper), cap_(std::move(cap)) {}
  uint64_t begin() {
    start_ = Clock::now();
    return ++block_;
  }
  uint64_t recheck() const { return block_; }
  void sleep_out() {
    const auto now = Clock::now();
    const auto deadline = capped(cap_, start_ + period_, now);
    if (now < deadline) {
      sleeper_.sleep_until(deadline);
    }
  }

private:
  typename Clock::duration period_;
  Sleeper &sleeper_;
  std::optional<cap> cap_;
  typename Clock::time_point start_;
  uint64_t block_ = 0;
};

// SINEBLOCKS_STEADY's, as sineblocks.h states it at start_producing: block n is due at
// origin + (n - 1) * period and published with count n. A block due at most the catch-up window
// ago is served at once (with no sleep before it); a later one is skipped to the newest due block
// that publishable_count allows, and the next deadline is the grid's. Which block is due is
// decided when the iteration begins, after the wake-up, and checked again after the fill, which a
// stall may have made late. The duty cap's delay is lateness like any other: a block it made late
// but still within the window is served, so a capped worker loses no block to an ordinary long
// cycle, and under a sustained overload the count trails the grid by up to the window before it
// jumps. Period 0 is back to back.
//
// No overflow: the longest period (2^32 - 1 ms plus 2^32 - 1 us) is about 4.3e15 ns, and no
// deadline computed lies more than one period past the clock's present, so the products stay
// within 64 bits for 290 years of a run.
template <class Clock, class Sleeper, class CpuClock> class steady_pacing {
public:
  static constexpr bool COUNT_FOLLOWS_THE_RECORD = false; // the count is the block's number
  using cap = duty_cap<Clock, CpuClock>;
  // `origin` is when block 1 is due: the start, taken before the worker existed.
  steady_pacing(typename Clock::duration period, Sleeper &sleeper,
                typename Clock::time_point origin, std::optional<cap> cap)
      : period_(period), window_(std::max<typename Clock::duration>(period, ONE_MILLISECOND)),
        sleeper_(sleeper), cap_(std::move(cap)), origin_(origin) {}
  uint64_t begin() {
    if (period_ == Clock::duration::zero()) {
      return next_ = last_ + 1;
    }
    const auto now = Clock::now();
    const uint64_t newest = newest_due(now);
    const bool in_window = now - due_at(last_ + 1) <= window_;
    next_ = newest <= last_ + 1 || in_window ? last_ + 1 : publishable_count(last_, newest);
    return next_;
  }
  // Once, so that a machine slower than the window still makes progress.
  uint64_t recheck() {
    if (period_ != Clock::duration::zero()) {
      const auto now = Clock::now();
      if (now - due_at(next_) > window_) {
        next_ = publishable_count(last_, newest_due(now));
      }
    }
    return last_ = next_;
  }
  void sleep_out() {
    if (period_ == Clock::duration::zero()) {
      return;
    }
    const auto now = Clock::now();
    const auto deadline = capped(cap_, due_at(last_ + 1), now);
    if (now < deadline) {
      sleeper_.sleep_until(deadline);
    }
  }

private:
  typename Clock::time_point due_at(uint64_t block) const {
    return origin_ + period_ * static_cast<typename Clock::rep>(block - 1);
  }
  uint64_t newest_due(typename Clock::time_point now) const {
    return now < origin_ ? 1 : static_cast<uint64_t>((now - origin_) / period_) + 1;
  }

  static constexpr std::chrono::milliseconds ONE_MILLISECOND{1};
  typename Clock::duration period_;
  typename Clock::duration window_;
  Sleeper &sleeper_;
  std::optional<cap> cap_;
  typename Clock::time_point origin_;
  uint64_t last_ = 0; // published last
  uint64_t next_ = 0; // under way
};

} // namespace sineblocks
