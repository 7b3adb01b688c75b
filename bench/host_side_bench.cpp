// The host's side of the stream: waiting with wait_fill_count against spinning on get_fill_count
// and against polling it every millisecond. For each, the host thread's CPU (percent of one core)
// and the spread of the intervals it observes between consecutive blocks (p99 - p50). Goal:
// waiting sees blocks with a spread within 1.5 times that of spinning, on under 1 % of a core.
#include "sineblocks_host.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

enum class mode { wait, spin, poll_1ms };

struct observation {
  double cpu_percent;
  double spread_us;
};

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double percentile(std::vector<double> &values, double p) {
  if (values.empty()) {
    return 0;
  }
  const auto rank = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank),
                   values.end());
  return values[rank];
}

observation observe(const sineblocks::library &lib, uint32_t period_us, mode how,
                    std::chrono::milliseconds length) {
  lib.start(0, period_us);
  while (lib.wait(0, 1000) == 0) {
  }
  std::vector<double> intervals;
  int32_t seen = lib.fill_count();
  auto last = clock_type::now();
  const double cpu_start = thread_cpu_seconds();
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
        intervals.push_back(std::chrono::duration<double, std::micro>(now - last).count());
      }
      last = now;
      seen = count;
    }
  }
  const double cpu = thread_cpu_seconds() - cpu_start;
  const double wall = std::chrono::duration<double>(clock_type::now() - start).count();
  lib.stop();
  return {100 * cpu / wall, percentile(intervals, 99) - percentile(intervals, 50)};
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

BENCHMARK(host_side)->Arg(0)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
