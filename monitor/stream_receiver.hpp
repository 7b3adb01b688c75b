// Receives blocks as the count moves: copies the newest one whole, checks it against the wave,
// and keeps the figures the monitor shows.
#pragma once

#include "count_rate.hpp"
#include "interval_stats.hpp"
#include "monitor_clock.hpp"
#include "sineblocks_host.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace monitor {

// A count that moves by more than one passed blocks the monitor never received. A count's parity
// names its block (fill_count in sineblocks.h), so the worker's own publications move it by an
// odd number: by one, or, when a steady worker is late, by a jump to a later block. An even move
// holds at least one publication the monitor missed; an odd one of a steady run is taken for a
// jump of the worker's (two publications the monitor missed look the same).
//
// The figures but the statistics of intervals: a few words, cheap to copy.
struct stream_counts {
  uint64_t blocks = 0; // received and checked
  uint64_t missed = 0; // blocks passed in the count's even moves, or any under debuter's pacing
  uint64_t jumps = 0;  // a steady run's odd moves by more than one
  uint64_t jumped = 0; // blocks those jumps passed
  uint64_t largest_jump = 0; // the largest of them: how far the count moved
  uint64_t mismatched = 0;   // copied whole but not the samples of its count
  uint64_t overtaken = 0;    // copies the worker overtook; tried again, not a failure
  uint64_t inconsistent = 0; // copies refused because something else wrote into the record
  int32_t last_count = 0;
  uint64_t last_block_number = 0; // last_count with the wraps seen carried
  // From the first block received to the last: over blocks - 1, the mean time between blocks
  // received, the missed ones between them included.
  clock_type::duration received_span{};
  count_rate rate; // of the counts the blocks were received at
  // A schedule is followed (steady, period above 0): the lateness below is taken, and the jumps
  // above are told from misses, only then.
  bool scheduled = false;

  // Blocks per second by the count (see count_rate).
  std::optional<double> rate_hz() const { return rate.hz(); }
  // The mean time between blocks received, in microseconds; none before the second block.
  std::optional<double> received_interval_mean_us() const {
    if (blocks < 2) {
      return std::nullopt;
    }
    return std::chrono::duration<double, std::micro>(received_span).count() /
           static_cast<double>(blocks - 1);
  }
};

struct stream_totals : stream_counts {
  std::array<double, BLOCK_SIZE> last_block{};
  // Between the monitor's receipts of consecutive blocks (counts n and n + 1), in microseconds.
  timing::interval_stats intervals;
  // A scheduled run's only: each block's arrival less its due time, in microseconds.
  timing::interval_stats lateness;

  // For the live status, shown on a thread of its own: every count, and the statistics with only
  // their `window` newest intervals for the percentiles (the whole of them are megabytes).
  stream_totals live_copy(size_t window) const {
    stream_totals copy;
    static_cast<stream_counts &>(copy) = *this;
    copy.intervals = intervals.newest(window);
    copy.lateness = lateness.newest(window);
    return copy;
  }
};

class stream_receiver {
public:
  // Takes the newest block, if it is new, at time `now`; returns the count it now stands at.
  int32_t receive(const sineblocks::library &lib, clock_type::time_point now);
  // What receive makes of a copy: what copy_latest said and the samples it copied, the copy
  // taken at `now` on the monitor's clock and `now_ns` on the library's (sineblocks::monotonic_ns),
  // against which a block's lateness is taken.
  int32_t take(const sineblocks::copy_result &copy, std::span<const double, BLOCK_SIZE> samples,
               clock_type::time_point now, int64_t now_ns);
  const stream_totals &totals() const { return totals_; }
  // A steady run's schedule: block b due at origin_ns + (b - 1) * period_ns on the library's
  // clock (sineblocks::monotonic_ns), against which each block's lateness is taken from then on,
  // and whose worker may jump (see stream_totals).
  void follow_schedule(int64_t origin_ns, int64_t period_ns) {
    schedule_ = schedule{origin_ns, period_ns};
    totals_.scheduled = true;
  }

private:
  struct schedule {
    int64_t origin_ns;
    int64_t period_ns;
  };
  std::optional<schedule> schedule_;
  stream_totals totals_;
  std::array<double, BLOCK_SIZE> copy_{};
  std::optional<clock_type::time_point> first_;
  std::optional<clock_type::time_point> previous_;
};

} // namespace monitor
