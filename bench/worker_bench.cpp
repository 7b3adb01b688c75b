// The worker's side, each compared side by side in one run with a bare equivalent, each with its
// goal at the end:
//   - filling one block with the library's generator against a bare loop of std::sin calls on the
//     same arguments;
//   - the pacing of a running worker (mean interval minus the period) against a bare sleep_for
//     loop with the same timer slack;
//   - a block written and published with the wake check for waiters, when there are none, against
//     the same without it.
#include "atomic_access.hpp"
#include "goals.hpp"
#include "producer.hpp"
#include "protocol/publication_protocol.hpp"
#include "protocol/waiting_protocol.hpp"
#include "sineblocks_host.hpp"
#include "wave.hpp"

#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int paced_blocks(std::chrono::microseconds period) {
  return static_cast<int>(500000 / period.count());
}

// Alternates the two in rounds of a few thousand calls each, so that both see the same machine
// (clock, caches, neighbours); reports the median nanoseconds per call of each.
template <class A, class B>
void alternate(benchmark::State &state, const char *a_name, A &&a, const char *b_name, B &&b) {
  constexpr int rounds = 15;
  constexpr int calls = 2000;
  const auto time_ns = [](auto &&f) {
    const auto start = clock_type::now();
    for (int i = 0; i < calls; ++i) {
      f();
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(clock_type::now() - start).count() / calls;
  };
  std::vector<double> a_ns;
  std::vector<double> b_ns;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      a_ns.push_back(time_ns(a));
      b_ns.push_back(time_ns(b));
    }
  }
  state.counters[a_name] = median(a_ns);
  state.counters[b_name] = median(b_ns);
}

void fill(benchmark::State &state) {
  alignas(8) double block[BLOCK_SIZE];
  uint64_t library_block = 0;
  uint32_t bare_phase = 0;
  alternate(
      state, "library_ns", [&] { sineblocks::fill_block(block, ++library_block); }, "bare_ns",
      [&] {
        for (double &sample : block) {
          sample = std::sin(static_cast<double>(bare_phase) * 0.00628318);
          if (++bare_phase == 1000) {
            bare_phase = 0;
          }
        }
        benchmark::DoNotOptimize(block);
      });
}

// A block written and published with the check for waiters (none here) against the same without.
void wake_check(benchmark::State &state) {
  using sineblocks::atomic_access;
  sineblocks::producer p;
  uint64_t n = 0;
  const auto publish = [&] {
    ++n;
    sineblocks::publish_next_block<atomic_access>(p, false, [&](double(&block)[BLOCK_SIZE]) {
      sineblocks::fill_block(block, n);
      return n;
    });
  };
  alternate(
      state, "with_check_ns",
      [&] {
        publish();
        sineblocks::notify_waiters<atomic_access>(p);
      },
      "without_ns", publish);
}

// Mean interval minus the period over about half a second of blocks, as a host sees it.
// The host polls with short sleeps rather than spinning (a spinning thread can take the core the
// paced thread wakes on); the polling delay only enters at both ends, so divided by hundreds of
// blocks it is negligible. Both sides are observed the same way.
template <class Count>
double observed_overshoot_us(std::chrono::microseconds period, const Count &count) {
  const int blocks = paced_blocks(period);
  const auto await_count = [&](int32_t n) {
    while (count() < n) {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  };
  await_count(1);
  const auto start = clock_type::now();
  await_count(1 + blocks);
  const std::chrono::duration<double, std::micro> elapsed = clock_type::now() - start;
  return elapsed.count() / blocks - static_cast<double>(period.count());
}

double worker_overshoot_us(sineblocks::library &lib, std::chrono::microseconds period) {
  lib.start(0, static_cast<uint32_t>(period.count()));
  const double overshoot = observed_overshoot_us(period, [&] { return lib.fill_count(); });
  lib.stop();
  return overshoot;
}

// A bare loop that sleeps out each period, on a thread with the worker's timer slack.
double bare_sleep_overshoot_us(std::chrono::microseconds period) {
  std::atomic<int32_t> count{0};
  std::atomic<bool> running{true};
  std::thread sleeper([&] {
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (running.load()) {
      const auto begin = clock_type::now();
      count.fetch_add(1, std::memory_order_release);
      std::this_thread::sleep_for(period - (clock_type::now() - begin));
    }
  });
  const double overshoot = observed_overshoot_us(period, [&] { return count.load(); });
  running.store(false);
  sleeper.join();
  return overshoot;
}

// Worker and bare loop alternate, so that both see the same machine; medians of the rounds.
void pacing(benchmark::State &state) {
  const auto period = std::chrono::microseconds(state.range(0));
  sineblocks::library lib(SINEBLOCKS_LIBRARY_PATH);
  std::vector<double> worker;
  std::vector<double> bare;
  for (auto _ : state) {
    for (int round = 0; round < 7; ++round) {
      worker.push_back(worker_overshoot_us(lib, period));
      bare.push_back(bare_sleep_overshoot_us(period));
    }
  }
  state.counters["worker_overshoot_us"] = median(worker);
  state.counters["bare_overshoot_us"] = median(bare);
}

[[maybe_unused]] const bench::registration fill_benchmark =
    bench::with_goals("fill", fill, {},
                      {bench::at_most("fill (ns): library / bare", "library_ns", "bare_ns", 1.05)})
        ->Iterations(1);
[[maybe_unused]] const bench::registration pacing_benchmark =
    bench::with_goals(
        "pacing", pacing, {1000, 10000},
        {bench::at_most("overshoot at 1 ms (us)", "worker_overshoot_us", "bare_overshoot_us", 1.2)
             .only_at(1000),
         bench::at_most("overshoot at 10 ms (us)", "worker_overshoot_us", "bare_overshoot_us", 1.2)
             .only_at(10000)})
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
[[maybe_unused]] const bench::registration wake_check_benchmark =
    bench::with_goals(
        "wake_check", wake_check, {},
        {bench::at_most("block (ns): wake check / none", "with_check_ns", "without_ns", 1.01)})
        ->Iterations(1);

} // namespace
