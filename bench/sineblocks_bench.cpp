// Two comparisons, each measured side by side in one run and printed as a ratio:
//   - filling one block with the library's generator against a bare loop of std::sin calls on the
//     same arguments (goal: at most 1.05);
//   - the pacing of a running worker (mean interval minus the period) against a bare sleep_for
//     loop with the same timer slack (goal: at most 1.2 times the bare loop's overshoot).
#include "block_generator.hpp"
#include "sineblocks_host.hpp"

#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

int paced_blocks(std::chrono::microseconds period) {
  return static_cast<int>(500000 / period.count());
}

void fill_library(benchmark::State &state) {
  alignas(8) double block[BLOCK_SIZE];
  uint32_t phase = 0;
  for (auto _ : state) {
    sineblocks::fill_block(block, phase);
    benchmark::ClobberMemory();
  }
}

void fill_bare_loop(benchmark::State &state) {
  alignas(8) double block[BLOCK_SIZE];
  uint32_t phase = 0;
  for (auto _ : state) {
    for (double &sample : block) {
      sample = std::sin(static_cast<double>(phase) * 0.00628318);
      if (++phase == 1000) {
        phase = 0;
      }
    }
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
  }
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

double worker_overshoot_us(const sineblocks::library &lib, std::chrono::microseconds period) {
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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

// Medians of several repetitions: one run of each is at the mercy of a shared machine.
BENCHMARK(fill_library)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(fill_bare_loop)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(pacing)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

// Keeps the medians that the ratios need while printing as usual.
class recording_reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      const std::string &args = run.run_name.args;
      const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        values[name] = run.GetAdjustedRealTime();
      }
      for (const auto &[counter, value] : run.counters) {
        values[name + ":" + counter] = value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> values;
};

void print_ratio(const recording_reporter &r, const char *what, const std::string &ours,
                 const std::string &bare, double goal) {
  const auto a = r.values.find(ours);
  const auto b = r.values.find(bare);
  if (a == r.values.end() || b == r.values.end()) {
    return; // filtered out
  }
  const double ratio = a->second / b->second;
  std::printf("%-30s %9.3f / %9.3f = %6.3f  (goal <= %.2f: %s)\n", what, a->second, b->second,
              ratio, goal, ratio <= goal ? "met" : "missed");
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  recording_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  print_ratio(reporter, "fill (ns): library / bare", "fill_library", "fill_bare_loop", 1.05);
  print_ratio(reporter, "overshoot at 1 ms (us)", "pacing/1000:worker_overshoot_us",
              "pacing/1000:bare_overshoot_us", 1.2);
  print_ratio(reporter, "overshoot at 10 ms (us)", "pacing/10000:worker_overshoot_us",
              "pacing/10000:bare_overshoot_us", 1.2);
  benchmark::Shutdown();
}
