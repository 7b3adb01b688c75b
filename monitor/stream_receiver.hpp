// Receives blocks as the count moves: copies the newest one whole, checks it against the wave,
// and keeps the figures the monitor shows.
#pragma once

#include "count_rate.hpp"
#include "interval_stats.hpp"
#include "sineblocks_host.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace monitor {

struct stream_totals {
  uint64_t blocks = 0;       // received and checked
  uint64_t missed = 0;       // completed but never seen: the count jumped by more than one
  uint64_t mismatched = 0;   // copied whole but not the samples of its count
  uint64_t overtaken = 0;    // copies the worker overtook; tried again, not a failure
  uint64_t inconsistent = 0; // copies refused because something else wrote into the record
  int32_t last_count = 0;
  uint64_t last_block_number = 0; // last_count with the wraps seen carried
  std::array<double, BLOCK_SIZE> last_block{};
  timing::interval_stats intervals; // between consecutive blocks, in microseconds
  count_rate rate;                  // of the counts the blocks were received at
  // Steady runs only: each block's arrival less its due time, in microseconds.
  timing::interval_stats lateness;

  // Blocks per second by the count (see count_rate). Cheap: the live line asks it several times
  // a second.
  std::optional<double> rate_hz() const { return rate.hz(); }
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
  // clock (sineblocks::monotonic_ns), against which each block's lateness is taken from then on.
  void follow_schedule(int64_t origin_ns, int64_t period_ns) {
    schedule_ = schedule{origin_ns, period_ns};
  }

private:
  struct schedule {
    int64_t origin_ns;
    int64_t period_ns;
  };
  std::optional<schedule> schedule_;
  stream_totals totals_;
  std::array<double, BLOCK_SIZE> copy_{};
  std::optional<clock_type::time_point> previous_;
};

} // namespace monitor
