// How far behind the grid a steady count is when a host sees it change, at 50 us with no load,
// with SINEBLOCKS_REALTIME and without: a reader waiting with wait_fill_count at SCHED_FIFO 9
// (below the worker's 10, as in the steady benchmark) takes, at each change to count c, the lag
// floor((now - origin) / period) + 1 - c, the newest due block's number less the one published,
// and counts the changes that lag 6 or more. Goal: at most 0.001 of the changes, for both.
// The two sides alternate in rounds, 5 s of each in all.
#include "sineblocks_host.hpp"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <thread>

namespace {

constexpr int ROUNDS = 5;
constexpr int64_t ROUND_LENGTH_NS = 1'000'000'000;
constexpr int READER_PRIORITY = 9;
constexpr int64_t LAGGING = 6;
constexpr uint32_t READER_WAIT_MS = 100;

struct lags {
  int64_t changes = 0;
  int64_t lagging = 0; // changes at LAGGING or more grid points behind the newest due block
  int rounds = 0;
  int rounds_with_priority = 0;
  int rounds_with_reader_priority = 0;
};

void watch_lag(sineblocks::library &lib, std::chrono::microseconds period,
               sineblocks::priority level, lags &into) {
  const auto outcome =
      lib.start(0, static_cast<uint32_t>(period.count()), sineblocks::pacing::steady, level);
  const int64_t origin_ns = lib.steady_origin_ns().value_or(0);
  const int64_t period_ns = static_cast<int64_t>(period.count()) * 1000;
  // On a thread of its own, so that the worker the next round starts does not inherit its
  // priority.
  std::thread reader([&] {
    const sched_param param{READER_PRIORITY};
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
      ++into.rounds_with_reader_priority;
    }
    const int64_t until = sineblocks::monotonic_ns() + ROUND_LENGTH_NS;
    for (int32_t seen = 0;;) {
      const int32_t count = lib.wait(seen, READER_WAIT_MS);
      const int64_t now = sineblocks::monotonic_ns();
      if (now >= until) {
        break;
      }
      if (count != seen) {
        const int64_t newest_due = (now - origin_ns) / period_ns + 1;
        into.lagging += newest_due - count >= LAGGING ? 1 : 0;
        ++into.changes;
        seen = count;
      }
    }
  });
  reader.join();
  lib.stop();
  ++into.rounds;
  if (outcome == sineblocks::start_outcome::started) {
    ++into.rounds_with_priority; // a real-time side's figures are a normal worker's without it
  }
}

void report(benchmark::State &state, const char *side, const lags &l) {
  const std::string name(side);
  state.counters[name + "_changes"] = static_cast<double>(l.changes);
  state.counters[name + "_lagging"] = static_cast<double>(l.lagging);
  state.counters[name + "_reader_priority_granted"] =
      static_cast<double>(l.rounds_with_reader_priority) / l.rounds;
}

void steady_lag(benchmark::State &state) {
  const auto period = std::chrono::microseconds(state.range(0));
  sineblocks::library lib(SINEBLOCKS_LIBRARY_PATH);
  lags steady_side;
  lags realtime_side;
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; ++round) {
      watch_lag(lib, period, sineblocks::priority::normal, steady_side);
      watch_lag(lib, period, sineblocks::priority::realtime, realtime_side);
    }
  }
  report(state, "steady", steady_side);
  report(state, "realtime", realtime_side);
  state.counters["realtime_priority_granted"] =
      static_cast<double>(realtime_side.rounds_with_priority) / realtime_side.rounds;
}

BENCHMARK(steady_lag)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
