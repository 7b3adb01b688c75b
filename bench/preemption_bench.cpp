// How late a steady real-time worker publishes after a preemption at its worst phase. A thread at
// SCHED_FIFO 11, above the worker's 10, on the worker's core, spins from just before a block's
// due time (over the worker's wake-up, while it sleeps) or from just after it (into the fill)
// until a stall's end, which steps across the catch-up window and two periods. A reader spinning
// on the benchmark's second core timestamps every change of the count; the latest change after
// its block's due time is set against the bound sineblocks.h states, the larger of the window and
// two periods, plus one fill (the longest of 100 fills timed on the worker's core first). A stall
// past the window sends the worker to the newest due block or the one before it, which keeps the
// count's parity: at periods of 1 ms and longer, the one before it was due up to two periods ago.
#include "goals.hpp"
#include "one_core.hpp"
#include "sineblocks_host.hpp"
#include "wave.hpp"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int PREEMPTOR_PRIORITY = 11;
constexpr int STEPS = 50; // stalls per phase, from half the window to a period past the bound
constexpr int64_t LEAD_NS = 50'000; // how long before the due time the earlier phase starts, at
                                    // most half a period
constexpr int64_t AFTER_NS = 2'000; // how long after it the later one starts
// The worker's time to catch up between two stalls, and at least three periods.
constexpr int64_t RECOVERY_NS = 5'000'000;

void sleep_until_ns(int64_t at) {
  const timespec until{static_cast<time_t>(at / 1'000'000'000),
                       static_cast<long>(at % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

int64_t longest_fill_ns() {
  double block[BLOCK_SIZE];
  int64_t longest = 0;
  for (uint64_t n = 1; n <= 100; ++n) {
    const int64_t from = sineblocks::monotonic_ns();
    sineblocks::fill_block(block, n);
    benchmark::DoNotOptimize(block);
    longest = std::max(longest, sineblocks::monotonic_ns() - from);
  }
  return longest;
}

void preempted(benchmark::State &state) {
  const int64_t period_ns = state.range(0) * 1000;
  const int64_t window_ns = std::max<int64_t>(period_ns, 1'000'000);
  const int64_t stall_bound_ns = std::max(window_ns, 2 * period_ns);
  sineblocks::library lib(SINEBLOCKS_LIBRARY_PATH);
  int64_t fill_ns = 0;
  int64_t latest_ns = 0;
  int64_t latest_stall_ns = 0;
  bool granted = true;
  for (auto _ : state) {
    bench::on_the_core([&] {
      fill_ns = longest_fill_ns();
      granted = lib.start(0, static_cast<uint32_t>(state.range(0)), sineblocks::pacing::steady,
                          sineblocks::priority::realtime) == sineblocks::start_outcome::started;
      const int64_t origin_ns = lib.steady_origin_ns().value_or(0);
      std::atomic<int64_t> trial_latest{0};
      std::atomic<bool> reading{true};
      std::thread reader([&] {
        bench::pin_to_allowed_core(1);
        for (int32_t last = lib.fill_count(); reading.load(std::memory_order_relaxed);) {
          const int32_t count = lib.fill_count();
          if (count != last) {
            const int64_t late = sineblocks::monotonic_ns() - origin_ns - (count - 1) * period_ns;
            if (late > trial_latest.load(std::memory_order_relaxed)) {
              trial_latest.store(late, std::memory_order_relaxed);
            }
            last = count;
          }
        }
      });
      const sched_param param{PREEMPTOR_PRIORITY};
      granted = granted && pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
      for (const int64_t start_offset_ns : {-std::min(LEAD_NS, period_ns / 2), AFTER_NS}) {
        for (int step = 0; step <= STEPS; ++step) {
          const int64_t stall_ns =
              window_ns / 2 + (stall_bound_ns + period_ns - window_ns / 2) * step / STEPS;
          const int64_t due_ns =
              origin_ns + ((sineblocks::monotonic_ns() - origin_ns) / period_ns + 2) * period_ns;
          sleep_until_ns(due_ns + start_offset_ns);
          while (sineblocks::monotonic_ns() < due_ns + stall_ns) {
          }
          sleep_until_ns(due_ns + stall_ns + std::max(RECOVERY_NS, 3 * period_ns));
          const int64_t late = trial_latest.exchange(0);
          if (late > latest_ns) {
            latest_ns = late;
            latest_stall_ns = stall_ns;
          }
        }
      }
      reading.store(false);
      reader.join();
      lib.stop();
    });
  }
  state.counters["latest_us"] = static_cast<double>(latest_ns) / 1e3;
  state.counters["stall_us"] = static_cast<double>(latest_stall_ns) / 1e3;
  state.counters["fill_us"] = static_cast<double>(fill_ns) / 1e3;
  state.counters["bound_us"] = static_cast<double>(stall_bound_ns + fill_ns) / 1e3;
  state.counters["window_bound_us"] = static_cast<double>(window_ns + fill_ns) / 1e3;
  state.counters["priority_granted"] = granted ? 1 : 0;
}

[[maybe_unused]] const bench::registration preempted_benchmark =
    bench::with_goals(
        "preempted", preempted, {10000, 1000, 700, 100},
        {bench::at_most("preempted at {P} us: latest / bound", "latest_us", "bound_us", 1.0)},
        {{"preempted at {P} us", "priority_granted"}})
        ->Iterations(1)
        ->Unit(benchmark::kSecond);

} // namespace
