// The validated copy beside what a host would otherwise write, the three alternating in rounds in
// one run, read on the benchmark's first core with the worker on its second:
//   - copy_latest_block, through the loaded library as a host calls it;
//   - memcpy of the block the record names, which checks nothing (at period 0 it races the
//     worker's stores, as the copies of hosts that read in place do);
//   - a seqlock on fill_count with a relaxed atomic load of each sample into the host's buffer
//     and an acquire fence before the count's re-read, the copy a host writes in defined C++.
// With the worker stopped after its first block, and with it producing back to back (period 0).
// Goal: the library's copy within 2.5 memcpys (two passes: the samples into a buffer of its own,
// then, once they are known whole, into the host's), and no slower than the seqlock.
#include "goals.hpp"
#include "one_core.hpp"
#include "sineblocks_host.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int ROUNDS = 15;
constexpr int CALLS = 2000;

template <class T> T load(const T &cell, std::memory_order order) {
  return std::atomic_ref<T>(const_cast<T &>(cell)).load(order);
}

// The seqlock's order between the samples and the count's re-read. GCC refuses a fence under
// ThreadSanitizer, whose build of the benchmark is never timed: there each sample is loaded
// acquire, which orders more.
#ifdef __SANITIZE_THREAD__
constexpr std::memory_order SAMPLE_ORDER = std::memory_order_acquire;
void fence_after_samples() {}
#else
constexpr std::memory_order SAMPLE_ORDER = std::memory_order_relaxed;
void fence_after_samples() { std::atomic_thread_fence(std::memory_order_acquire); }
#endif

void seqlock_copy(const buffer_blocks &record, double *out) {
  for (;;) {
    const int32_t count = load(record.fill_count, std::memory_order_acquire);
    const double *block = record.blocks[load(record.current_block, std::memory_order_acquire) & 1];
    for (int j = 0; j < BLOCK_SIZE; ++j) {
      out[j] = load(block[j], SAMPLE_ORDER);
    }
    fence_after_samples();
    if (load(record.fill_count, std::memory_order_relaxed) == count) {
      return;
    }
  }
}

double ns_per_call(auto &&copy_once) {
  const auto start = clock_type::now();
  for (int i = 0; i < CALLS; ++i) {
    copy_once();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(clock_type::now() - start).count() / CALLS;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void copy(benchmark::State &state, bool producing) {
  sineblocks::library lib(SINEBLOCKS_LIBRARY_PATH);
  const buffer_blocks &record = lib.record();
  std::vector<double> library_ns;
  std::vector<double> memcpy_ns;
  std::vector<double> seqlock_ns;
  for (auto _ : state) {
    std::thread reader([&] {
      bench::pin_to_allowed_core(1); // the worker starts on its creator's core, and stays there
      lib.start(0, 0);
      while (lib.wait(0, 1000) == 0) {
      }
      if (!producing) {
        lib.stop();
      }
      bench::pin_to_allowed_core(0);
      alignas(64) std::array<double, BLOCK_SIZE> out{};
      for (int round = 0; round < ROUNDS; ++round) {
        library_ns.push_back(ns_per_call([&] { benchmark::DoNotOptimize(lib.copy_latest(out)); }));
        memcpy_ns.push_back(ns_per_call([&] {
          std::memcpy(out.data(),
                      record.blocks[load(record.current_block, std::memory_order_acquire) & 1],
                      sizeof out);
        }));
        seqlock_ns.push_back(ns_per_call([&] { seqlock_copy(record, out.data()); }));
      }
      lib.stop();
    });
    reader.join();
  }
  state.counters["library_ns"] = median(library_ns);
  state.counters["memcpy_ns"] = median(memcpy_ns);
  state.counters["seqlock_ns"] = median(seqlock_ns);
}

void copy_idle(benchmark::State &state) { copy(state, false); }
void copy_at_period_0(benchmark::State &state) { copy(state, true); }

[[maybe_unused]] const bench::registration copy_idle_benchmark =
    bench::with_goals(
        "copy_idle", copy_idle, {},
        {bench::at_most("copy (ns) idle: library / memcpy", "library_ns", "memcpy_ns", 2.5),
         bench::at_most("copy (ns) idle: library / seqlock", "library_ns", "seqlock_ns", 1.0)})
        ->Iterations(1);
[[maybe_unused]] const bench::registration copy_at_period_0_benchmark =
    bench::with_goals(
        "copy_at_period_0", copy_at_period_0, {},
        {bench::at_most("copy (ns) at period 0: library / memcpy", "library_ns", "memcpy_ns", 2.5),
         bench::at_most("copy (ns) at period 0: library / seqlock", "library_ns", "seqlock_ns",
                        1.0)})
        ->Iterations(1);

} // namespace
