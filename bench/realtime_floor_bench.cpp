// The shortest period at which the real-time worker keeps the asked rate: a steady real-time start
// (flags 3) at 20 to 100 us on one core, alone and beside a thread at normal priority that spins
// on that core, 3 s of each in rounds of 1 s. A reader on the benchmark's second core waits with
// wait_fill_count at SCHED_FIFO 9, below the worker's 10, as in the steady benchmark. On the
// worker's core it would run only once the worker slept, and so see the blocks of a late worker's
// catch-up, served back to back, as one change; above the worker it would take the worker's core
// at every block and lengthen its cycles. It counts the count's changes, and the jumps among them:
// changes by an odd number above one, which a worker held back by the half-time rule makes as it
// goes to the newest publishable block, or the reader missing two or more (a change by an even
// number is the reader's miss, counted apart). The rate is by the count, which keeps to the grid
// across a jump, and by the changes, which are the blocks actually filled. The goals, at the end,
// are at the shortest period that docs/benchmark.md gives.
#include "goals.hpp"
#include "one_core.hpp"
#include "sineblocks_host.hpp"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr int ROUNDS = 3;
constexpr int64_t ROUND_LENGTH_NS = 1'000'000'000;
constexpr int READER_PRIORITY = 9;
constexpr uint32_t READER_WAIT_MS = 100;

struct tally {
  int64_t blocks = 0;  // by the count
  int64_t changes = 0; // the blocks filled
  int64_t jumps = 0;
  int64_t misses = 0;
  int64_t span_ns = 0;
  int rounds = 0;
  int rounds_with_priority = 0;
  int rounds_with_reader_priority = 0;
};

void watch_round(sineblocks::library &lib, std::chrono::microseconds period, bool beside_spinner,
                 tally &into) {
  bench::on_the_core([&] {
    std::optional<bench::spinner> spin;
    if (beside_spinner) {
      spin.emplace();
    }
    if (lib.start(0, static_cast<uint32_t>(period.count()), sineblocks::pacing::steady,
                  sineblocks::priority::realtime) == sineblocks::start_outcome::started) {
      ++into.rounds_with_priority;
    }
    std::thread reader([&] {
      bench::pin_to_allowed_core(1);
      const sched_param param{READER_PRIORITY};
      if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
        ++into.rounds_with_reader_priority;
      }
      const auto changed = [&](int32_t from) {
        int32_t seen = from;
        while ((seen = lib.wait(from, READER_WAIT_MS)) == from) {
        }
        return seen;
      };
      const int32_t first = changed(changed(0)); // the run's first count, then a change
      const int64_t first_at = sineblocks::monotonic_ns();
      int64_t last_at = first_at;
      int32_t last = first;
      for (int64_t now = first_at; now < first_at + ROUND_LENGTH_NS;) {
        const int32_t seen = lib.wait(last, READER_WAIT_MS);
        now = sineblocks::monotonic_ns();
        if (seen != last) {
          const int32_t step = seen - last;
          into.jumps += step > 1 && step % 2 == 1 ? 1 : 0;
          into.misses += step % 2 == 0 ? 1 : 0;
          ++into.changes;
          last = seen;
          last_at = now;
        }
      }
      into.blocks += last - first;
      into.span_ns += last_at - first_at;
    });
    reader.join();
    lib.stop();
  });
  ++into.rounds;
}

void report(benchmark::State &state, const std::string &side, const tally &t,
            std::chrono::microseconds period) {
  const double span_s = static_cast<double>(t.span_ns) / 1e9;
  const double asked_hz = 1e6 / static_cast<double>(period.count());
  state.counters[side + "_rate_ratio"] = static_cast<double>(t.blocks) / span_s / asked_hz;
  state.counters[side + "_filled_ratio"] = static_cast<double>(t.changes) / span_s / asked_hz;
  state.counters[side + "_jumps"] = static_cast<double>(t.jumps);
  state.counters[side + "_jumps_per_s"] = static_cast<double>(t.jumps) / span_s;
  state.counters[side + "_misses"] = static_cast<double>(t.misses);
  state.counters[side + "_priority_granted"] =
      static_cast<double>(t.rounds_with_priority) / t.rounds;
  state.counters[side + "_reader_priority_granted"] =
      static_cast<double>(t.rounds_with_reader_priority) / t.rounds;
}

void realtime_floor(benchmark::State &state) {
  const auto period = std::chrono::microseconds(state.range(0));
  sineblocks::library lib(SINEBLOCKS_LIBRARY_PATH);
  tally alone;
  tally beside;
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; ++round) {
      watch_round(lib, period, false, alone);
      watch_round(lib, period, true, beside);
    }
  }
  report(state, "alone", alone, period);
  report(state, "beside", beside, period);
  state.counters["one"] = 1;
}

// The shortest period at which the real-time worker kept the asked rate without a jump, alone and
// beside a spinner, on the idle development VM (docs/benchmark.md); the shorter periods' jumps per
// second are in the table there.
constexpr int64_t SHORTEST_US = 90;

[[maybe_unused]] const bench::registration realtime_floor_benchmark =
    bench::with_goals(
        "realtime_floor", realtime_floor, {20, 30, 40, 50, 60, 70, 80, SHORTEST_US, 100},
        {bench::at_most("jumps at {P} us alone: realtime / 1", "alone_jumps", "one", 0.0)
             .only_at(SHORTEST_US),
         bench::at_least("rate at {P} us alone: realtime / asked", "alone_rate_ratio", "one",
                         0.9999)
             .only_at(SHORTEST_US),
         bench::at_most("jumps at {P} us by spinner: realtime / 1", "beside_jumps", "one", 0.0)
             .only_at(SHORTEST_US),
         bench::at_least("rate at {P} us by spinner: realtime / asked", "beside_rate_ratio", "one",
                         0.9999)
             .only_at(SHORTEST_US)},
        {{"floor at {P} us alone: realtime", "alone_priority_granted"},
         {"floor reader at {P} us alone: realtime", "alone_reader_priority_granted"},
         {"floor at {P} us by spinner: realtime", "beside_priority_granted"},
         {"floor reader at {P} us by spinner: realtime", "beside_reader_priority_granted"}})
        ->Iterations(1)
        ->Unit(benchmark::kSecond);

} // namespace
