// The host's side of the stream: waiting with wait_fill_count against spinning on get_fill_count
// and against polling it every millisecond. For each, the host thread's CPU (percent of one core)
// and the spread of the intervals it observes between consecutive blocks (p99 - p50). The goals, at
// the end: waiting sees blocks with a spread close to that of spinning, on a small share of a core.
#include "goals.hpp"
#include "interval_stats.hpp"
#include "sineblocks_host.hpp"
#include "thread_cpu_time.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

enum class mode { wait, spin, poll_1ms };

struct observation {
  double cpu_percent;
  double spread_us;
};

observation observe(sineblocks::library &lib, uint32_t period_us, mode how,
                    std::chrono::milliseconds length) {
  lib.start(0, period_us);
  while (lib.wait(0, 1000) == 0) {
  }
  timing::interval_stats intervals;
  int32_t seen = lib.fill_count();
  auto last = clock_type::now();
  const auto cpu_start = timing::thread_cpu_time();
  const auto start = clock_type::now();
  while (clock_type::now() - start < length) {
    int32_t count = seen;
    switch (how) {
    case mode::wait:
      count = lib.wait(seen, 100);
      break;
    case mode::spin:
      count = lib.fill_count();
      break;
    case mode::poll_1ms:
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      count = lib.fill_count();
      break;
    }
    if (count != seen) {
      const auto now = clock_type::now();
      if (count == seen + 1) {
        intervals.add(std::chrono::duration<double, std::micro>(now - last).count());
      }
      last = now;
      seen = count;
    }
  }
  const double cpu = std::chrono::duration<double>(timing::thread_cpu_time() - cpu_start).count();
  const double wall = std::chrono::duration<double>(clock_type::now() - start).count();
  lib.stop();
  // The monitor's own statistics, so the benchmark's spread is the figure the monitor shows.
  const timing::interval_summary spread = intervals.summary();
  return {100 * cpu / wall, spread.p99_us - spread.p50_us};
}

void host_side(benchmark::State &state) {
  const auto period_us = static_cast<uint32_t>(state.range(0));
  const auto length = std::chrono::milliseconds(period_us >= 10000 ? 2000 : 1000);
  sineblocks::library lib(SINEBLOCKS_LIBRARY_PATH);
  for (auto _ : state) {
    for (const auto &[how, name] : {std::pair{mode::wait, "wait"}, std::pair{mode::spin, "spin"},
                                    std::pair{mode::poll_1ms, "poll_1ms"}}) {
      const observation o = observe(lib, period_us, how, length);
      state.counters[std::string(name) + "_cpu_percent"] = o.cpu_percent;
      state.counters[std::string(name) + "_spread_us"] = o.spread_us;
    }
  }
  state.counters["one_percent"] = 1.0;
}

[[maybe_unused]] const bench::registration host_side_benchmark =
    bench::with_goals(
        "host_side", host_side, {0, 1000, 10000},
        {bench::at_most("spread at {P} us: wait / spin", "wait_spread_us", "spin_spread_us", 1.5),
         bench::at_most("CPU % at {P} us: wait / 1 %", "wait_cpu_percent", "one_percent", 1.0)})
        ->Iterations(1)
        ->Unit(benchmark::kSecond);

} // namespace
