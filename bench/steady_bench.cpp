// The steady start, with and without SINEBLOCKS_REALTIME, against a bare absolute-deadline loop
// (clock_nanosleep with TIMER_ABSTIME, deadline k = start + k * period, on a thread with the
// worker's timer slack, filling a block with the library's generator before each count, as the
// worker does), once at normal priority and once under SCHED_FIFO 10 held to the library's own
// half-time rule (sineblocks::duty_cap, on its thread's CPU clock, which the library's worker
// reads on Linux) and to the steady rule that sineblocks.h states (the catch-up window and the
// count's parity), so that the real-time worker is compared with a bare loop under the same rules
// and both lose the same blocks to the same lateness.
// A reader waiting on each side's count timestamps every change: the rate by the count and by the
// changes seen against the asked one, the p50 and p99 of the intervals, the lateness of each
// change against its block's due time (p50, p99, p99.9, max), and the jumps. A steady worker only
// ever jumps by an odd number, so a change by an even number is the reader's miss, counted apart;
// an odd jump can still be the reader's, missing two or more, which the bare loop at normal
// priority, that never jumps, shows. The four sides alternate in rounds, 10 s of each in all.
//
// The reader waits (futex) at SCHED_FIFO 9, below the producers' 10: a reader at normal priority,
// or one spinning, shares the loaded cores with the load and measures its own starvation instead
// of the producer; one priority below, it never delays a real-time producer and is woken ahead of
// the load.
#include "goals.hpp"
#include "interval_stats.hpp"
#include "pacing.hpp"
#include "sineblocks_host.hpp"
#include "thread_cpu_time.hpp"
#include "wave.hpp"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int ROUNDS = 5;
constexpr int64_t ROUND_LENGTH_NS = 2'000'000'000;
constexpr int FIFO_PRIORITY = 10;        // the library's real-time worker's
constexpr int READER_PRIORITY = 9;       // below every producer's, above the load
constexpr uint32_t READER_WAIT_MS = 100; // a wait never outlasts a round by more

// Every change of a count seen in one round: the blocks between the first and the last change,
// the time between them, the intervals of changes by exactly one block, and how late each change
// was seen after its block's due time.
struct observed {
  int64_t blocks = 0;  // by the count, which a steady jump moves past blocks never filled
  int64_t changes = 0; // changes seen: the blocks actually filled (the reader wakes for each)
  int64_t jumps = 0;   // changes by an odd number above one
  int64_t misses = 0;  // changes by an even number: the reader slept through one
  int64_t span_ns = 0;
  timing::interval_stats intervals; // in microseconds; 10 s at 100 us fit in what it keeps
  timing::interval_stats lateness;  // in microseconds, seen minus due, over every change, all kept
  int rounds = 0;
  int rounds_with_priority = 0; // rounds whose producer got the real-time priority asked
  int rounds_with_reader_priority = 0;
};

bool set_fifo(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

// next(c) waits until the count is no longer c, or a while, and returns it; due_ns(c) is when
// block c was due, on sineblocks::monotonic_ns()'s clock. The reader runs on a thread of its own
// so that no producer the benchmark starts inherits its priority.
template <class Next, class Due> void watch(const Next &next, const Due &due_ns, observed &into) {
  std::thread reader([&] {
    if (set_fifo(READER_PRIORITY)) {
      ++into.rounds_with_reader_priority;
    }
    const auto changed = [&](int32_t from) {
      int32_t seen = from;
      while ((seen = next(from)) == from) {
      }
      return seen;
    };
    int32_t last = changed(changed(0)); // the run's first count, then a change to start on
    const int64_t first_at = sineblocks::monotonic_ns();
    int64_t last_at = first_at;
    const int64_t until = first_at + ROUND_LENGTH_NS;
    int64_t blocks = 0;
    for (int64_t now = first_at; now < until;) {
      const int32_t seen = next(last);
      now = sineblocks::monotonic_ns();
      if (seen != last) {
        if (seen - last == 1) {
          into.intervals.add(static_cast<double>(now - last_at) / 1e3);
        } else if ((seen - last) % 2 == 0) {
          ++into.misses;
        } else {
          ++into.jumps;
        }
        into.lateness.add(static_cast<double>(now - due_ns(seen)) / 1e3);
        blocks += seen - last;
        ++into.changes;
        last = seen;
        last_at = now;
      }
    }
    into.blocks += blocks;
    into.span_ns += last_at - first_at;
  });
  reader.join();
}

void watch_steady_start(sineblocks::library &lib, std::chrono::microseconds period,
                        sineblocks::priority level, observed &into) {
  const auto outcome =
      lib.start(static_cast<uint32_t>(period.count() / 1000),
                static_cast<uint32_t>(period.count() % 1000), sineblocks::pacing::steady, level);
  const int64_t origin_ns = lib.steady_origin_ns().value_or(0);
  const int64_t period_ns = static_cast<int64_t>(period.count()) * 1000;
  watch([&](int32_t seen) { return lib.wait(seen, READER_WAIT_MS); },
        [&](int32_t c) { return origin_ns + (int64_t{c} - 1) * period_ns; }, into);
  lib.stop();
  ++into.rounds;
  if (level == sineblocks::priority::realtime && outcome == sineblocks::start_outcome::started) {
    ++into.rounds_with_priority;
  }
}

// The capped loop's clock and CPU clock for sineblocks::duty_cap: steady_clock is CLOCK_MONOTONIC,
// the library's clock, on Linux; the CPU time is the calling thread's, as the worker's is.
using loop_clock = std::chrono::steady_clock;
struct thread_cpu_clock {
  std::chrono::nanoseconds now() const { return timing::thread_cpu_time(); }
};

// The steady rule as sineblocks.h states it at start_producing, bare: a block due more than the
// window (one period, and at least 1 ms) ago is late, and a late worker goes to the newest due
// block or the one before it, whichever keeps the count moving by an odd number.
class steady_rule {
public:
  steady_rule(loop_clock::time_point origin, std::chrono::microseconds period)
      : origin_(origin), period_(period),
        window_(std::max<loop_clock::duration>(period, std::chrono::milliseconds(1))) {}
  loop_clock::time_point due(int64_t block) const { return origin_ + (block - 1) * period_; }
  bool late(int64_t block, loop_clock::time_point now) const { return now - due(block) > window_; }
  int64_t publishable(int64_t last, loop_clock::time_point now) const {
    const int64_t newest = (now - origin_) / period_ + 1;
    return (newest - last) % 2 == 1 ? newest : newest - 1;
  }

private:
  loop_clock::time_point origin_;
  std::chrono::microseconds period_;
  loop_clock::duration window_;
};

// Count c is published once deadline c - 1 (start + (c - 1) * period) has passed. At normal
// priority the loop serves every deadline however late. The real-time loop (SCHED_FIFO 10) waits
// as long past the deadline as the duty cap asks, and serves the blocks as the steady rule says,
// checking again after the fill, as the library's worker does.
void watch_bare_absolute_loop(std::chrono::microseconds period, bool realtime, observed &into) {
  std::atomic<int32_t> count{0};
  std::atomic<int64_t> origin_ns{0};
  std::atomic<bool> running{true};
  bool fifo_granted = false; // read after the join
  std::thread sleeper([&] {
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (realtime) {
      fifo_granted = set_fifo(FIFO_PRIORITY);
    }
    const loop_clock::time_point origin = loop_clock::now();
    origin_ns.store(std::chrono::nanoseconds(origin.time_since_epoch()).count(),
                    std::memory_order_relaxed);
    const steady_rule rule(origin, period);
    const thread_cpu_clock cpu;
    std::optional<sineblocks::duty_cap<loop_clock, thread_cpu_clock>> cap;
    if (realtime) {
      cap.emplace(cpu, period);
    }
    double block[BLOCK_SIZE];
    for (int64_t last = 0; running.load();) {
      int64_t n = last + 1;
      if (realtime && rule.late(n, loop_clock::now())) {
        n = rule.publishable(last, loop_clock::now());
      }
      sineblocks::fill_block(block, static_cast<uint64_t>(n));
      if (realtime && rule.late(n, loop_clock::now())) { // a stall inside the fill
        n = rule.publishable(last, loop_clock::now());
        sineblocks::fill_block(block, static_cast<uint64_t>(n));
      }
      count.store(static_cast<int32_t>(n), std::memory_order_release);
      count.notify_all();
      last = n;
      const auto wake = sineblocks::capped(cap, rule.due(last + 1), loop_clock::now());
      const auto since_epoch = std::chrono::nanoseconds(wake.time_since_epoch());
      const timespec until{static_cast<time_t>(since_epoch.count() / 1'000'000'000),
                           static_cast<long>(since_epoch.count() % 1'000'000'000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
      }
    }
  });
  const int64_t period_ns = static_cast<int64_t>(period.count()) * 1000;
  watch(
      [&](int32_t seen) {
        count.wait(seen, std::memory_order_acquire);
        return count.load(std::memory_order_acquire);
      },
      [&](int32_t c) {
        return origin_ns.load(std::memory_order_relaxed) + (int64_t{c} - 1) * period_ns;
      },
      into);
  running.store(false);
  sleeper.join();
  ++into.rounds;
  if (fifo_granted) {
    ++into.rounds_with_priority;
  }
}

// The nearest-rank percentile, as interval_stats ranks its own, of values that are all kept.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  const auto nth =
      values.begin() + static_cast<std::ptrdiff_t>(std::clamp<size_t>(rank, 1, values.size()) - 1);
  std::nth_element(values.begin(), nth, values.end());
  return *nth;
}

void report(benchmark::State &state, const char *side, const observed &o,
            std::chrono::microseconds period) {
  const double asked_hz = 1e6 / static_cast<double>(period.count());
  const double span_s = static_cast<double>(o.span_ns) / 1e9;
  const std::string name(side);
  state.counters[name + "_rate_ratio"] = static_cast<double>(o.blocks) / span_s / asked_hz;
  state.counters[name + "_filled_ratio"] = static_cast<double>(o.changes) / span_s / asked_hz;
  const timing::interval_summary intervals = o.intervals.summary();
  state.counters[name + "_p50_us"] = intervals.p50_us;
  state.counters[name + "_p99_us"] = intervals.p99_us;
  state.counters[name + "_p50_off_us"] =
      std::abs(intervals.p50_us - static_cast<double>(period.count()));
  const timing::interval_summary lateness = o.lateness.summary();
  state.counters[name + "_late_p50_us"] = lateness.p50_us;
  state.counters[name + "_late_p99_us"] = lateness.p99_us;
  state.counters[name + "_late_p999_us"] = percentile(o.lateness.kept(), 99.9);
  state.counters[name + "_late_max_us"] = lateness.max_us;
  state.counters[name + "_jumps"] = static_cast<double>(o.jumps);
  state.counters[name + "_misses"] = static_cast<double>(o.misses);
}

void report_priority(benchmark::State &state, const char *side, const observed &o) {
  state.counters[std::string(side) + "_priority_granted"] =
      o.rounds > 0 ? static_cast<double>(o.rounds_with_priority) / o.rounds : 0;
  state.counters[std::string(side) + "_reader_priority_granted"] =
      o.rounds > 0 ? static_cast<double>(o.rounds_with_reader_priority) / o.rounds : 0;
}

void steady(benchmark::State &state) {
  const auto period = std::chrono::microseconds(state.range(0));
  sineblocks::library lib(SINEBLOCKS_LIBRARY_PATH);
  observed library_side;
  observed bare_side;
  observed realtime_side;
  observed capped_fifo_side;
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; ++round) {
      watch_steady_start(lib, period, sineblocks::priority::normal, library_side);
      watch_bare_absolute_loop(period, false, bare_side);
      watch_steady_start(lib, period, sineblocks::priority::realtime, realtime_side);
      watch_bare_absolute_loop(period, true, capped_fifo_side);
    }
  }
  report(state, "steady", library_side, period);
  report(state, "bare", bare_side, period);
  report(state, "realtime", realtime_side, period);
  report(state, "capped_fifo", capped_fifo_side, period);
  report_priority(state, "realtime", realtime_side);
  report_priority(state, "capped_fifo", capped_fifo_side);
  state.counters["one"] = 1;
}

// A side's rate against the asked one: by the count, or by the blocks actually filled, which a
// jump does not raise. The real-time worker is set against the bare loop under SCHED_FIFO 10, the
// worker's priority, and the worker's half-time rule; both jump under the same rules, so what the
// library adds is the difference.
constexpr double ASKED = 0.9999;

[[maybe_unused]] const bench::registration steady_benchmark =
    bench::with_goals(
        "steady", steady, {100, 1000, 10000},
        {bench::at_least("rate at {P} us: steady / asked", "steady_rate_ratio", "one", ASKED),
         bench::at_least("filled at {P} us: steady / asked", "steady_filled_ratio", "one", ASKED),
         bench::at_least("rate at {P} us: bare / asked", "bare_rate_ratio", "one", ASKED),
         bench::at_most("p50 at {P} us: steady off by / 1 us", "steady_p50_off_us", "one", 1.0),
         bench::at_most("p99 at {P} us: steady / bare", "steady_p99_us", "bare_p99_us", 1.1),
         bench::at_least("rate at {P} us: realtime / asked", "realtime_rate_ratio", "one", ASKED),
         bench::at_least("filled at {P} us: realtime / asked", "realtime_filled_ratio", "one",
                         ASKED),
         bench::at_least("rate at {P} us: capped fifo / asked", "capped_fifo_rate_ratio", "one",
                         ASKED),
         bench::at_most("p99 lateness at {P} us: realtime / capped fifo", "realtime_late_p99_us",
                        "capped_fifo_late_p99_us", 1.2),
         bench::at_most("p99.9 lateness at {P} us: realtime / capped fifo", "realtime_late_p999_us",
                        "capped_fifo_late_p999_us", 1.2),
         bench::at_most("jumps at {P} us: realtime / capped fifo", "realtime_jumps",
                        "capped_fifo_jumps", 1.2)},
        {{"realtime at {P} us", "realtime_priority_granted"},
         {"capped fifo at {P} us", "capped_fifo_priority_granted"},
         {"reader at {P} us", "realtime_reader_priority_granted"}})
        ->Iterations(1)
        ->Unit(benchmark::kSecond);

} // namespace
