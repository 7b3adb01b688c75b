// The worker's two pacings on a clock of the test's own: where every iteration begins, given how
// long the fills take and how late the sleeps wake, without sleeping at all.
#include "pacing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

struct fake_clock {
  using duration = nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<fake_clock>;
  static constexpr bool is_steady = true;
  static inline time_point present{};
  static time_point now() { return present; }
};
using time_point = fake_clock::time_point;

// Wakes `lateness` after the deadline, as a real sleep does, and spends `wake_cost` of the worker's
// own processor time on the way into and out of each sleep. A refill, after a stall inside a fill,
// takes `refill`.
struct late_sleeper {
  nanoseconds lateness{};
  nanoseconds wake_cost{};
  nanoseconds refill{};
  int sleeps = 0;
  void sleep_until(time_point deadline) {
    const time_point fell_asleep = fake_clock::present;
    fake_clock::present = std::max(fake_clock::present, deadline) + lateness;
    asleep += fake_clock::present - fell_asleep;
    fake_clock::present += wake_cost;
    ++sleeps;
  }
  // Every moment of the fake clock is the worker's own work but for its sleeps, unless a test
  // says that some of it was not (a process stopped mid-fill).
  nanoseconds worked() const { return fake_clock::present.time_since_epoch() - asleep; }
  nanoseconds asleep{};
};

// The duty cap's CPU clock over the sleeper's account, counting its reads.
struct fake_cpu_clock {
  const late_sleeper &sleeper;
  mutable int reads = 0;
  nanoseconds now() const {
    ++reads;
    return sleeper.worked();
  }
};

// One iteration of the worker's loop: when it began, the number of the block it published, when
// that block's samples began to be written (later than `begun` when a stall inside the fill made
// the worker fill the block again as a newer one), and when it was published.
struct iteration {
  nanoseconds begun;
  uint64_t block;
  nanoseconds filled_from;
  nanoseconds cpu; // the worker's processor time when it began
  nanoseconds published;
};

// Runs `iterations` of the worker's loop from `start`, with fill(k) the time iteration k spends
// on its fill before it sleeps.
template <template <class, class, class> class Pacing>
std::vector<iteration> run(nanoseconds period, late_sleeper &sleeper, int iterations,
                           const std::function<nanoseconds(int)> &fill,
                           time_point start = time_point(1'000'000'000ns), bool realtime = false,
                           int *cpu_reads = nullptr) {
  fake_clock::present = start;
  using pacing_type = Pacing<fake_clock, late_sleeper, fake_cpu_clock>;
  const fake_cpu_clock cpu{sleeper};
  std::optional<typename pacing_type::cap> cap;
  if (realtime) {
    cap.emplace(cpu, period);
  }
  pacing_type pacing = [&] {
    if constexpr (std::is_constructible_v<pacing_type, nanoseconds, late_sleeper &, time_point,
                                          std::optional<typename pacing_type::cap>>) {
      return pacing_type(period, sleeper, start, cap); // block 1 due now
    } else {
      return pacing_type(period, sleeper, cap);
    }
  }();
  std::vector<iteration> done;
  for (int k = 0; k < iterations; ++k) {
    const nanoseconds begun = fake_clock::now() - start;
    const nanoseconds worked = sleeper.worked();
    uint64_t block = pacing.begin();
    fake_clock::present += fill(k);
    nanoseconds filled_from = begun;
    if (const uint64_t newer = pacing.recheck(); newer != block) {
      block = newer;
      filled_from = fake_clock::now() - start;
      fake_clock::present += sleeper.refill;
    }
    done.push_back({begun, block, filled_from, worked, fake_clock::now() - start});
    pacing.sleep_out();
  }
  if (cpu_reads != nullptr) {
    *cpu_reads = cpu.reads;
  }
  return done;
}

const auto FILL_20US = [](int) { return nanoseconds(20us); };

nanoseconds due(nanoseconds period, uint64_t block) {
  return period * static_cast<nanoseconds::rep>(block - 1);
}

// The catch-up window, as the header states it at start_producing.
nanoseconds catch_up_window(nanoseconds period) { return std::max<nanoseconds>(period, 1ms); }

// What the count promises a host under the steady pacing: no block filled before it is due; none
// later than the catch-up window unless it is the newest due block or the one before it (after a
// jump); counts that rise, by one or by an odd jump, so that each names its block by parity.
void expect_the_count_keeps_time(const std::vector<iteration> &run, nanoseconds period) {
  const nanoseconds window = catch_up_window(period);
  for (size_t k = 0; k < run.size(); ++k) {
    const iteration &i = run[k];
    const auto newest_due = static_cast<uint64_t>(i.filled_from / period) + 1;
    ASSERT_LE(i.block, newest_due) << "block " << i.block << " before it was due";
    ASSERT_TRUE(i.filled_from - due(period, i.block) <= window || newest_due - i.block <= 1)
        << "block " << i.block << " late by " << (i.filled_from - due(period, i.block)).count()
        << " ns, newest due " << newest_due;
    if (k > 0) {
      ASSERT_EQ((i.block - run[k - 1].block) % 2, 1U)
          << "from " << run[k - 1].block << " to " << i.block;
    }
  }
}

TEST(steady_pacing, keeps_to_the_grid_whatever_the_fills_and_wake_ups_take) {
  late_sleeper sleeper{60us};
  const auto done = run<sineblocks::steady_pacing>(1ms, sleeper, 1000, FILL_20US);
  for (int k = 0; k < 1000; ++k) {
    ASSERT_EQ(done[k].block, static_cast<uint64_t>(k + 1));
    if (k > 0) {
      ASSERT_EQ(done[k].begun, due(1ms, done[k].block) + sleeper.lateness) << k;
    }
  }
}

TEST(relative_pacing, drifts_by_each_wake_up_lateness) {
  late_sleeper sleeper{60us};
  const auto done = run<sineblocks::relative_pacing>(1ms, sleeper, 1000, FILL_20US);
  for (int k = 0; k < 1000; ++k) {
    ASSERT_EQ(done[k].block, static_cast<uint64_t>(k + 1));
    ASSERT_EQ(done[k].begun, k * (nanoseconds(1ms) + sleeper.lateness)) << k;
  }
}

struct stall_case {
  nanoseconds period;
  nanoseconds stall;      // the fill of block 4, which is due at 3 periods
  uint64_t published_as;  // the stalled fill's block, filled again as a newer one past the window
  int back_to_back;       // blocks begun at once when the stall ends
  nanoseconds next_after; // when the next block after those begins, after the stall's end
};

class steady_stall : public ::testing::TestWithParam<stall_case> {};

TEST_P(steady_stall, inside_a_fill_is_checked_after_it_and_the_count_stays_within_the_window) {
  const stall_case c = GetParam();
  late_sleeper sleeper;
  const auto done = run<sineblocks::steady_pacing>(
      c.period, sleeper, 40, [&](int k) { return k == 3 ? c.stall : nanoseconds::zero(); });
  expect_the_count_keeps_time(done, c.period);
  const nanoseconds stall_end = 3 * c.period + c.stall;
  EXPECT_EQ(done[3].block, c.published_as) << "published as a block beyond the window";
  EXPECT_EQ(done[4].block, c.published_as + 1);
  int at_once = 0;
  while (4 + at_once < static_cast<int>(done.size()) && done[4 + at_once].begun == stall_end) {
    ++at_once;
  }
  EXPECT_EQ(at_once, c.back_to_back);
  EXPECT_EQ(done[4 + at_once].begun - stall_end, c.next_after);
  for (size_t k = 4 + at_once; k < done.size(); ++k) {
    EXPECT_EQ(done[k].begun, due(c.period, done[k].block)) << "off the grid after the stall";
  }
}

INSTANTIATE_TEST_SUITE_P(
    stalls, steady_stall,
    ::testing::Values(
        // Block 4 late by less than the window when its fill ends: published as itself, and
        // block 5, late by less than the window too, at once; then the grid.
        stall_case{10ms, 10ms + 4ms, 4, 1, 6ms},
        // The window is at least 1 ms: at 100 us a stall of 1.1 ms is past it, and the block is
        // filled again as the newest publishable one; the next is due at once.
        stall_case{100us, 100us + 1ms, 14, 1, 100us},
        // Beyond the window by 1.5 and by 3 periods: the newest publishable block.
        stall_case{10ms, 10ms + 10ms + 15ms, 6, 1, 5ms},
        stall_case{10ms, 10ms + 10ms + 30ms + 2ms, 8, 1, 8ms},
        // By 1000 periods, at 100 us.
        stall_case{100us, 100us + 1ms + 100ms + 30us, 1014, 1, 70us},
        // Ending exactly on a grid point whose block has the wrong parity: the one before it, and
        // then that one at once.
        stall_case{10ms, 10ms + 40ms, 8, 1, 10ms},
        // Ending on a grid point of the right parity: that block, and the next on the grid.
        stall_case{10ms, 10ms + 50ms, 10, 0, 10ms}),
    [](const auto &info) {
      return std::to_string(info.param.period.count() / 1000) + "us_stalled_" +
             std::to_string(info.param.stall.count() / 1000) + "us";
    });

// Only once: a stall inside the refill is not checked again, so that a machine slower than the
// window still publishes; the block is then as late as that second stall made it.
TEST(steady_pacing, fills_a_late_block_again_only_once) {
  late_sleeper sleeper;
  sleeper.refill = 5ms;
  const auto done = run<sineblocks::steady_pacing>(
      100us, sleeper, 10, [&](int k) { return k == 3 ? nanoseconds(2ms) : nanoseconds::zero(); });
  EXPECT_EQ(done[3].block, 24U) << "filled again as the newest due block at 2.3 ms";
  EXPECT_EQ(done[3].filled_from, 2300us);
  EXPECT_EQ(done[4].begun, 7300us) << "published after the refill's own stall, 5 ms late";
  EXPECT_EQ(done[4].block, 73U) << "then the newest publishable block again";
}

TEST(steady_pacing, a_fill_longer_than_the_period_runs_back_to_back_and_jumps_to_keep_time) {
  late_sleeper sleeper;
  const auto done =
      run<sineblocks::steady_pacing>(100us, sleeper, 200, [](int) { return nanoseconds(150us); });
  expect_the_count_keeps_time(done, 100us);
  int jumps = 0;
  for (size_t k = 1; k < done.size(); ++k) {
    // A fill never waits, but for the next grid point after a jump to the newest due block.
    EXPECT_GE(done[k].begun - done[k - 1].begun, 150us);
    EXPECT_LT(done[k].begun - done[k - 1].begun, 150us + 100us);
    jumps += done[k].block - done[k - 1].block > 1;
  }
  EXPECT_GT(jumps, 0) << "never fell a window behind";
}

TEST(steady_pacing, period_zero_never_sleeps_and_counts_every_block) {
  late_sleeper sleeper;
  const auto done = run<sineblocks::steady_pacing>(0ns, sleeper, 100, FILL_20US);
  EXPECT_EQ(sleeper.sleeps, 0);
  EXPECT_EQ(done.back().block, 100U);
}

TEST(steady_pacing, the_longest_period_keeps_its_grid_without_overflow_even_after_a_stall) {
  const nanoseconds longest = std::chrono::milliseconds(std::numeric_limits<uint32_t>::max()) +
                              std::chrono::microseconds(std::numeric_limits<uint32_t>::max());
  late_sleeper sleeper;
  // A machine up for 30 years, and a stall of three and a half periods in the second fill.
  const time_point start(std::chrono::duration_cast<nanoseconds>(30 * 8766h));
  const auto done = run<sineblocks::steady_pacing>(
      longest, sleeper, 6, [&](int k) { return k == 1 ? 3 * longest + longest / 2 : 0ns; }, start);
  EXPECT_EQ(done[1].begun, longest);
  EXPECT_EQ(done[2].block, 5U) << "the newest due block after the stall";
  EXPECT_EQ(done[2].begun, 4 * longest + longest / 2);
  EXPECT_EQ(done[3].begun, 5 * longest);
  EXPECT_EQ(done[5].block, 8U);
  EXPECT_EQ(done[5].begun, 7 * longest);
}

// A run whose first fill ends long after its start (2^32 + 1 periods) is published as the newest
// publishable block: its number is past what the 32-bit count holds, and the next follow on the
// grid.
TEST(steady_pacing, block_numbers_go_on_past_the_32_bit_count) {
  late_sleeper sleeper;
  const nanoseconds period = 100us;
  const nanoseconds late = period * ((int64_t{1} << 32) + 1);
  const auto done = run<sineblocks::steady_pacing>(period, sleeper, 4,
                                                   [&](int k) { return k == 0 ? late : 0ns; });
  EXPECT_EQ(done[0].block, (uint64_t{1} << 32) + 1) << "2^32 + 2 due, of the other parity";
  EXPECT_EQ(done[1].block, (uint64_t{1} << 32) + 2);
  EXPECT_EQ(done[2].block, (uint64_t{1} << 32) + 3);
  EXPECT_EQ(done[2].begun, due(period, done[2].block));
}

// The real-time worker's half-time rule: over any window of at least 100 ms, its processor time
// (the fills and the way into and out of its sleeps) is at most half, give or take one cycle's
// work, at periods shorter than a fill as well as longer; where half a period holds a whole
// cycle's work, the cap changes nothing.
struct duty_case {
  nanoseconds period;
  nanoseconds fill;
  nanoseconds wake_cost;
};

class real_time_duty : public ::testing::TestWithParam<duty_case> {};

// The cap is a real-time worker's alone: one at normal priority pays no CPU-clock read for it, a
// system call on every iteration.
TEST(duty_cap, is_read_only_by_a_real_time_worker) {
  for (const bool realtime : {false, true}) {
    late_sleeper sleeper;
    int steady_reads = 0;
    int relative_reads = 0;
    (void)run<sineblocks::steady_pacing>(100us, sleeper, 10, FILL_20US, time_point(1s), realtime,
                                         &steady_reads);
    (void)run<sineblocks::relative_pacing>(100us, sleeper, 10, FILL_20US, time_point(1s), realtime,
                                           &relative_reads);
    EXPECT_EQ(steady_reads == 0, !realtime) << "steady, realtime " << realtime;
    EXPECT_EQ(relative_reads == 0, !realtime) << "relative, realtime " << realtime;
  }
}

template <template <class, class, class> class Pacing>
void expect_half_the_time(const duty_case &c, nanoseconds uncapped_gap) {
  late_sleeper sleeper;
  sleeper.wake_cost = c.wake_cost;
  const auto done = run<Pacing>(
      c.period, sleeper, 4000, [&](int) { return c.fill; }, time_point(1'000'000'000ns), true);
  const nanoseconds cycle_work = c.fill + c.wake_cost;
  if (2 * cycle_work <= c.period) {
    for (size_t k = 2; k < done.size(); ++k) { // the first began with no wake-up before it
      ASSERT_EQ(done[k].begun - done[k - 1].begun, uncapped_gap) << "capped at iteration " << k;
    }
    return;
  }
  const nanoseconds window = std::max<nanoseconds>(100ms, 2 * c.period);
  ASSERT_GT(done.back().begun, 2 * window) << "too few iterations to see a window";
  for (size_t from = 0, to = 0; from < done.size(); ++from) {
    while (to < done.size() && done[to].begun - done[from].begun < window) {
      ++to;
    }
    if (to == done.size()) {
      break;
    }
    const nanoseconds wall = done[to].begun - done[from].begun;
    const nanoseconds worked = done[to].cpu - done[from].cpu;
    ASSERT_LE(worked, wall / 2 + cycle_work)
        << "from iteration " << from << ": " << worked.count() << " ns of " << wall.count();
  }
}

TEST_P(real_time_duty, holds_the_worker_to_half_the_processor_under_either_pacing) {
  const duty_case c = GetParam();
  expect_half_the_time<sineblocks::steady_pacing>(c, c.period);
  // debuter's deadline is one period after the iteration began, so the wake-up adds to it.
  expect_half_the_time<sineblocks::relative_pacing>(c, c.period + c.wake_cost);
}

INSTANTIATE_TEST_SUITE_P(cycles, real_time_duty,
                         ::testing::Values(duty_case{5us, 15us, 15us}, duty_case{10us, 15us, 15us},
                                           duty_case{20us, 15us, 15us}, duty_case{40us, 15us, 15us},
                                           duty_case{100us, 150us, 5us},
                                           duty_case{100us, 40us, 10us},
                                           duty_case{100us, 20us, 5us}, duty_case{1ms, 20us, 15us}),
                         [](const auto &info) {
                           return std::to_string(info.param.period.count() / 1000) +
                                  "us_filled_in_" + std::to_string(info.param.fill.count() / 1000) +
                                  "us";
                         });

// The duty cap's delay is ordinary lateness: a real-time worker whose cycles the cap lengthened
// serves every block still within the catch-up window, at once one after another, and goes to the
// newest publishable block only beyond it. Under a sustained overload the count trails the grid by
// up to the window, and no further.
struct capped_case {
  const char *name;
  nanoseconds period;
  nanoseconds wake_cost;
  nanoseconds fill;      // every fill but the long ones
  nanoseconds long_fill; // the fills of iterations first_long to last_long
  int first_long;
  int last_long;
  bool every_block; // no block lost
};

class capped : public ::testing::TestWithParam<capped_case> {};

TEST_P(capped, real_time_worker_serves_the_blocks_within_the_window_and_trails_by_no_more) {
  const capped_case c = GetParam();
  late_sleeper sleeper;
  sleeper.wake_cost = c.wake_cost;
  const auto done = run<sineblocks::steady_pacing>(
      c.period, sleeper, 4000,
      [&](int k) { return k >= c.first_long && k <= c.last_long ? c.long_fill : c.fill; },
      time_point(1'000'000'000ns), true);
  expect_the_count_keeps_time(done, c.period);
  const nanoseconds window = catch_up_window(c.period);
  const auto window_blocks = static_cast<uint64_t>(window / c.period);
  uint64_t lost = 0;
  uint64_t most_behind = 0;
  for (size_t k = 0; k < done.size(); ++k) {
    const auto newest_due = static_cast<uint64_t>(done[k].filled_from / c.period) + 1;
    most_behind = std::max(most_behind, newest_due - done[k].block);
    ASSERT_LE(newest_due - done[k].block, std::max<uint64_t>(window_blocks, 1))
        << "iteration " << k << ": further behind than the window";
    lost += k > 0 ? done[k].block - done[k - 1].block - 1 : 0;
  }
  if (c.every_block) {
    EXPECT_EQ(lost, 0U) << "blocks the cap made late within the window were skipped";
    EXPECT_GT(most_behind, 1U) << "never late enough to show it";
  } else {
    EXPECT_GT(lost, 0U) << "the overload never took the worker beyond the window";
    EXPECT_GE(most_behind, window_blocks - 1) << "jumped before the window was spent";
  }
}

INSTANTIATE_TEST_SUITE_P(
    cycles, capped,
    ::testing::Values(
        // At 100 us a cycle of 25 us needs no cap; one of 175 us rests 350 us, so the next wake
        // lands two periods late.
        capped_case{"one_long_cycle_wakes_two_periods_late", 100us, 5us, 20us, 170us, 3, 3, true},
        // Ten cycles of 85 us, each resting 170 us: 700 us behind at the end, within the window.
        capped_case{"a_run_of_long_cycles", 100us, 5us, 20us, 80us, 3, 12, true},
        // At 50 us every cycle of 30 us rests 60 us: behind for ever.
        capped_case{"sustained_overload", 50us, 15us, 15us, 15us, 0, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A count is published at most max(window, 2 periods) plus one fill after its due time: a worker
// that wakes later than the window serves the newest due block or the one before it, which parity
// may pick, due up to two periods ago. Each row is a preemption during one sleep, at its worst
// phase: waking just before a grid point whose block has the wrong parity.
struct preemption_case {
  nanoseconds period;
  nanoseconds preemption; // of the sleep after block 4, which would wake at block 5's due time
  nanoseconds latest;     // the latest publication after its due time
};

class preempted : public ::testing::TestWithParam<preemption_case> {};

TEST_P(preempted, sleep_delays_a_publication_by_at_most_the_larger_of_the_window_and_two_periods) {
  const preemption_case c = GetParam();
  late_sleeper sleeper;
  const auto done = run<sineblocks::steady_pacing>(c.period, sleeper, 40, [&](int k) {
    sleeper.lateness = k == 3 ? c.preemption : 0ns;
    return nanoseconds(20us);
  });
  expect_the_count_keeps_time(done, c.period);
  const nanoseconds bound = std::max<nanoseconds>({c.period, 1ms, 2 * c.period}) + 20us;
  nanoseconds latest{};
  for (const iteration &i : done) {
    latest = std::max(latest, i.published - due(c.period, i.block));
  }
  EXPECT_LE(latest, bound);
  EXPECT_EQ(latest, c.latest);
}

INSTANTIATE_TEST_SUITE_P(
    preemptions, preempted,
    ::testing::Values(
        // Waking at 79.5 ms, block 8 newest due: block 7, due at 60 ms, of the right parity.
        preemption_case{10ms, 39500us, 19500us + 20us},
        // The same at 1 ms, and at 700 us, where the window is still 1 ms.
        preemption_case{1ms, 3950us, 1950us + 20us}, preemption_case{700us, 2765us, 1365us + 20us},
        // At 100 us the window holds ten periods: the one before the newest is well inside it.
        preemption_case{100us, 1195us, 195us + 20us}),
    [](const auto &info) {
      return std::to_string(info.param.period.count() / 1000) + "us_preempted_" +
             std::to_string(info.param.preemption.count() / 1000) + "us";
    });

// A pause of the machine inside a fill is not the worker's work, whether its thread's clock left
// it out (a stopped process) or counted it (a virtual machine's stolen time, a debugger's stop on
// Windows): a cycle charges at most the larger of 10 periods and 10 ms, so a pause longer than
// twice that is followed by no rest at all, and the next block comes on the grid. Above a period
// of 1 ms the 10 periods are the larger: a counted stretch of more than 10 ms but less than that
// is charged whole.
struct pause_case {
  nanoseconds period;
  nanoseconds pause;
  bool counted;         // by the worker's clock, as work
  nanoseconds next_gap; // from the paused iteration's beginning to the next one's (debuter's)
};

class paused : public ::testing::TestWithParam<pause_case> {};

TEST_P(paused, inside_a_fill_charges_the_real_time_worker_at_most_its_bound) {
  const pause_case c = GetParam();
  const auto fill = [&](late_sleeper &sleeper) {
    return [&sleeper, c](int k) {
      if (k == 3) {
        sleeper.asleep += c.counted ? 0ns : c.pause;
        return c.pause + 20us;
      }
      return nanoseconds(20us);
    };
  };
  late_sleeper sleeper;
  sleeper.wake_cost = 10us;
  const auto relative = run<sineblocks::relative_pacing>(c.period, sleeper, 8, fill(sleeper),
                                                         time_point(1'000'000'000ns), true);
  EXPECT_EQ(relative[4].begun - relative[3].begun, c.next_gap);
  if (c.next_gap == c.pause + 20us) {
    late_sleeper steady_sleeper;
    steady_sleeper.wake_cost = 10us;
    const auto steady = run<sineblocks::steady_pacing>(
        c.period, steady_sleeper, 8, fill(steady_sleeper), time_point(1'000'000'000ns), true);
    EXPECT_LE(steady[4].begun, std::max(steady[3].begun + c.pause + 20us,
                                        due(c.period, steady[4].block) + steady_sleeper.wake_cost))
        << "rested after the pause";
  }
}

INSTANTIATE_TEST_SUITE_P(
    pauses, paused,
    ::testing::Values(
        // Not counted: no rest, however long.
        pause_case{1ms, 15ms, false, 15ms + 20us}, pause_case{1ms, 5s, false, 5s + 20us},
        // Counted: charged 10 ms at most, so the cycle lasts 20 ms from its beginning.
        pause_case{1ms, 15ms, true, 20ms},
        // Counted, but longer than twice the bound: no rest.
        pause_case{1ms, 100ms, true, 100ms + 20us}, pause_case{1ms, 5s, true, 5s + 20us},
        // At 5 ms the bound is 50 ms: 30 ms and the cycle's 30 us of work charged whole, the
        // cycle resting as long again.
        pause_case{5ms, 30ms, true, 2 * (30ms + 30us)}),
    [](const auto &info) {
      return std::to_string(info.param.period.count() / 1000) + "us_period_" +
             std::to_string(info.param.pause.count() / 1000000) + "ms" +
             (info.param.counted ? "_counted" : "_not_counted");
    });

TEST(publishable_count, is_the_newest_due_count_or_the_one_before_so_that_jumps_are_odd) {
  for (const uint64_t last : {uint64_t{1}, uint64_t{2}, (uint64_t{1} << 32) - 1}) {
    for (uint64_t newest = last + 1; newest < last + 12; ++newest) {
      const uint64_t count = sineblocks::publishable_count(last, newest);
      EXPECT_TRUE(count == newest || count == newest - 1) << last << " " << newest;
      EXPECT_EQ((count - last) % 2, 1U) << last << " " << newest;
    }
  }
}

} // namespace
