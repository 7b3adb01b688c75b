// The steady start against a bare absolute-deadline loop (clock_nanosleep with TIMER_ABSTIME,
// deadline k = start + k * period, on a thread with the worker's timer slack), each watched by a
// thread that spins on its count and timestamps every change: the rate against the asked one,
// and the p50 and p99 of the intervals. The two alternate in rounds, 10 s of each in all.
#include "interval_stats.hpp"
#include "sineblocks_host.hpp"

#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int ROUNDS = 5;
constexpr auto ROUND_LENGTH = std::chrono::seconds(2);

// Every change of a count seen in one round: the blocks between the first and the last change,
// the time between them, and the intervals of changes by exactly one block.
struct observed {
  int64_t blocks = 0;  // by the count, which a steady jump moves past blocks never filled
  int64_t changes = 0; // changes seen: the blocks actually filled (the reader spins on each)
  std::chrono::duration<double> span{};
  timing::interval_stats intervals; // in microseconds; 10 s at 100 us fit in what it keeps
};

template <class Count> void watch(const Count &count, observed &into) {
  int32_t last = count();
  while (count() == last) {
  }
  last = count();
  const auto first_at = clock_type::now();
  auto last_at = first_at;
  const auto until = first_at + ROUND_LENGTH;
  int64_t blocks = 0;
  for (auto now = first_at; now < until; now = clock_type::now()) {
    const int32_t seen = count();
    if (seen != last) {
      if (seen - last == 1) {
        into.intervals.add(std::chrono::duration<double, std::micro>(now - last_at).count());
      }
      blocks += seen - last;
      ++into.changes;
      last = seen;
      last_at = now;
    }
  }
  into.blocks += blocks;
  into.span += last_at - first_at;
}

void watch_steady_start(const sineblocks::library &lib, std::chrono::microseconds period,
                        observed &into) {
  lib.start(static_cast<uint32_t>(period.count() / 1000),
            static_cast<uint32_t>(period.count() % 1000), sineblocks::pacing::steady);
  watch([&] { return lib.fill_count(); }, into);
  lib.stop();
}

void watch_bare_absolute_loop(std::chrono::microseconds period, observed &into) {
  std::atomic<int32_t> count{0};
  std::atomic<bool> running{true};
  std::thread sleeper([&] {
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long step_ns = static_cast<long>(period.count()) * 1000;
    while (running.load()) {
      count.fetch_add(1, std::memory_order_release);
      deadline.tv_nsec += step_ns;
      while (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_nsec -= 1'000'000'000L;
        ++deadline.tv_sec;
      }
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
      }
    }
  });
  watch([&] { return count.load(std::memory_order_acquire); }, into);
  running.store(false);
  sleeper.join();
}

void report(benchmark::State &state, const char *side, const observed &o,
            std::chrono::microseconds period) {
  const double asked_hz = 1e6 / static_cast<double>(period.count());
  const std::string name(side);
  state.counters[name + "_rate_ratio"] = static_cast<double>(o.blocks) / o.span.count() / asked_hz;
  state.counters[name + "_filled_ratio"] =
      static_cast<double>(o.changes) / o.span.count() / asked_hz;
  const timing::interval_summary intervals = o.intervals.summary();
  state.counters[name + "_p50_us"] = intervals.p50_us;
  state.counters[name + "_p99_us"] = intervals.p99_us;
  state.counters[name + "_p50_off_us"] =
      std::abs(intervals.p50_us - static_cast<double>(period.count()));
}

void steady(benchmark::State &state) {
  const auto period = std::chrono::microseconds(state.range(0));
  sineblocks::library lib(SINEBLOCKS_LIBRARY_PATH);
  observed library_side;
  observed bare_side;
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; ++round) {
      watch_steady_start(lib, period, library_side);
      watch_bare_absolute_loop(period, bare_side);
    }
  }
  report(state, "steady", library_side, period);
  report(state, "bare", bare_side, period);
  state.counters["one"] = 1;
}

BENCHMARK(steady)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
