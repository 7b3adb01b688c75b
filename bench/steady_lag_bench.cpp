// How far behind the grid a steady count is when a host sees it change, at 50 us: at each change
// to count c a reader takes the lag floor((now - origin) / period) + 1 - c, the newest due block's
// number less the one published, which is the lateness now - due(c) in whole periods. A late
// worker serves the blocks within the catch-up window (1 ms, 20 grid points at 50 us), so under a
// sustained overload, a real-time worker whose cycles the duty cap lengthens past the period, the
// count trails by up to the window before it jumps. The lag within the window is shown (p50, p99,
// max, and the changes 6 or more behind, the old goal's threshold); the goal is on the changes
// beyond it, lagging more than the window's grid points, which a count served within the window
// shows only when its fill and the reader's wake-up together take a period.
//
// Three sides alternate in rounds, 5 s of each in all, each read at SCHED_FIFO 9 (below the
// worker's 10, as in the steady benchmark): a steady start with and without SINEBLOCKS_REALTIME,
// each with a reader waiting with wait_fill_count, a host's view, whose wake-up on an idle core of
// a VM can take a period; and a real-time start on the benchmark's first core with a reader
// spinning on get_fill_count on the second, which sees each publication within a microsecond, so
// that its lag is the worker's own trail.
#include "goals.hpp"
#include "interval_stats.hpp"
#include "one_core.hpp"
#include "sineblocks_host.hpp"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr int ROUNDS = 5;
constexpr int64_t ROUND_LENGTH_NS = 1'000'000'000;
constexpr int READER_PRIORITY = 9;
constexpr int64_t BEHIND = 6;
constexpr uint32_t READER_WAIT_MS = 100;

struct lags {
  int64_t changes = 0;
  int64_t behind = 0; // changes BEHIND or more grid points behind the newest due block
  int64_t beyond = 0; // changes more than the window's grid points behind
  int64_t latest_ns = 0;
  timing::interval_stats lag; // in grid points, over every change
  int rounds = 0;
  int rounds_with_priority = 0;
  int rounds_with_reader_priority = 0;
};

int64_t window_points(std::chrono::microseconds period) {
  return std::max<std::chrono::microseconds>(period, std::chrono::milliseconds(1)) / period;
}

// next(c) returns the count once it is no longer c, or after a while.
template <class Next>
void read_lags(const Next &next, int64_t origin_ns, std::chrono::microseconds period, lags &into) {
  const int64_t period_ns = static_cast<int64_t>(period.count()) * 1000;
  const int64_t until = sineblocks::monotonic_ns() + ROUND_LENGTH_NS;
  for (int32_t seen = 0;;) {
    const int32_t count = next(seen);
    const int64_t now = sineblocks::monotonic_ns();
    if (now >= until) {
      break;
    }
    if (count != seen) {
      const int64_t late_ns = now - origin_ns - (int64_t{count} - 1) * period_ns;
      const int64_t lag = (now - origin_ns) / period_ns + 1 - count;
      into.lag.add(static_cast<double>(lag));
      into.behind += lag >= BEHIND ? 1 : 0;
      into.beyond += lag > window_points(period) ? 1 : 0;
      into.latest_ns = std::max(into.latest_ns, late_ns);
      ++into.changes;
      seen = count;
    }
  }
}

sineblocks::start_outcome start(sineblocks::library &lib, std::chrono::microseconds period,
                                sineblocks::priority level) {
  return lib.start(0, static_cast<uint32_t>(period.count()), sineblocks::pacing::steady, level);
}

void count_round(sineblocks::start_outcome outcome, lags &into) {
  ++into.rounds;
  if (outcome == sineblocks::start_outcome::started) {
    ++into.rounds_with_priority; // a real-time side's figures are a normal worker's without it
  }
}

// The reader runs on a thread of its own at SCHED_FIFO 9, so that no worker a later round starts
// inherits its priority; it counts the rounds that granted it.
template <class Next>
void read_on_thread(const Next &next, int64_t origin_ns, std::chrono::microseconds period, int core,
                    lags &into) {
  std::thread reader([&] {
    if (core >= 0) {
      bench::pin_to_allowed_core(core);
    }
    const sched_param param{READER_PRIORITY};
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
      ++into.rounds_with_reader_priority;
    }
    read_lags(next, origin_ns, period, into);
  });
  reader.join();
}

void watch_waiting(sineblocks::library &lib, std::chrono::microseconds period,
                   sineblocks::priority level, lags &into) {
  const auto outcome = start(lib, period, level);
  read_on_thread([&](int32_t seen) { return lib.wait(seen, READER_WAIT_MS); },
                 lib.steady_origin_ns().value_or(0), period, -1, into);
  lib.stop();
  count_round(outcome, into);
}

// At SCHED_FIFO 9 the polling reader has the second core to itself for its round, whatever load
// shares it.
void watch_polling(sineblocks::library &lib, std::chrono::microseconds period, lags &into) {
  bench::on_the_core([&] {
    const auto outcome = start(lib, period, sineblocks::priority::realtime);
    read_on_thread([&](int32_t) { return lib.fill_count(); }, lib.steady_origin_ns().value_or(0),
                   period, 1, into);
    lib.stop();
    count_round(outcome, into);
  });
}

void report(benchmark::State &state, const char *side, const lags &l,
            std::chrono::microseconds period) {
  const std::string name(side);
  const timing::interval_summary lag = l.lag.summary();
  state.counters[name + "_changes"] = static_cast<double>(l.changes);
  state.counters[name + "_filled_ratio"] = static_cast<double>(l.changes) * 1e3 *
                                           static_cast<double>(period.count()) /
                                           (static_cast<double>(ROUND_LENGTH_NS) * l.rounds);
  state.counters[name + "_behind_6"] = static_cast<double>(l.behind);
  state.counters[name + "_beyond_window"] = static_cast<double>(l.beyond);
  state.counters[name + "_lag_p50"] = lag.p50_us;
  state.counters[name + "_lag_p99"] = lag.p99_us;
  state.counters[name + "_lag_max"] = lag.max_us;
  state.counters[name + "_latest_us"] = static_cast<double>(l.latest_ns) / 1e3;
  state.counters[name + "_priority_granted"] =
      static_cast<double>(l.rounds_with_priority) / l.rounds;
  state.counters[name + "_reader_priority_granted"] =
      static_cast<double>(l.rounds_with_reader_priority) / l.rounds;
}

void steady_lag(benchmark::State &state) {
  const auto period = std::chrono::microseconds(state.range(0));
  sineblocks::library lib(SINEBLOCKS_LIBRARY_PATH);
  lags steady_side;
  lags realtime_side;
  lags polled_side;
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; ++round) {
      watch_waiting(lib, period, sineblocks::priority::normal, steady_side);
      watch_waiting(lib, period, sineblocks::priority::realtime, realtime_side);
      watch_polling(lib, period, polled_side);
    }
  }
  report(state, "steady", steady_side, period);
  report(state, "realtime", realtime_side, period);
  report(state, "realtime_polled", polled_side, period);
  state.counters["window"] = static_cast<double>(window_points(period));
}

// A late count trails by up to the catch-up window: its p99 within it, and hardly a change seen
// beyond it by a waiting reader (whose wake-up can take a period), none by a polling one.
[[maybe_unused]] const bench::registration steady_lag_benchmark =
    bench::with_goals(
        "steady_lag", steady_lag, {50},
        {bench::at_most("lag beyond window at {P} us: steady / changes", "steady_beyond_window",
                        "steady_changes", 0.001),
         bench::at_most("lag p99 at {P} us: steady / window", "steady_lag_p99", "window", 1.0),
         bench::at_most("lag beyond window at {P} us: realtime / changes", "realtime_beyond_window",
                        "realtime_changes", 0.001),
         bench::at_most("lag p99 at {P} us: realtime / window", "realtime_lag_p99", "window", 1.0),
         bench::at_most("lag beyond window at {P} us: polled / changes",
                        "realtime_polled_beyond_window", "realtime_polled_changes", 0.0),
         bench::at_most("lag p99 at {P} us: polled / window", "realtime_polled_lag_p99", "window",
                        1.0)},
        {{"lag steady", "steady_priority_granted"},
         {"lag reader beside steady", "steady_reader_priority_granted"},
         {"lag realtime", "realtime_priority_granted"},
         {"lag reader beside realtime", "realtime_reader_priority_granted"},
         {"lag polled", "realtime_polled_priority_granted"},
         {"lag reader beside polled", "realtime_polled_reader_priority_granted"}})
        ->Iterations(1)
        ->Unit(benchmark::kSecond);

} // namespace
