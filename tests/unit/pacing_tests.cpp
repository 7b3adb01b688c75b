// The worker's two pacings on a clock of the test's own: where every iteration begins, given how
// long the fills take and how late the sleeps wake, without sleeping at all.
#include "pacing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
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

// Wakes `lateness` after the deadline, as a real sleep does.
struct late_sleeper {
  nanoseconds lateness{};
  int sleeps = 0;
  void sleep_until(time_point deadline) {
    const time_point fell_asleep = fake_clock::present;
    fake_clock::present = std::max(fake_clock::present, deadline) + lateness;
    asleep += fake_clock::present - fell_asleep;
    ++sleeps;
  }
  // Every moment of the fake clock is the worker's own work but for its sleeps, unless a test
  // says that some of it was not (a process stopped mid-fill).
  nanoseconds cpu_time() const { return fake_clock::present.time_since_epoch() - asleep; }
  nanoseconds asleep{};
};

// One iteration of the worker's loop: when it began, and the number of the block it published.
struct iteration {
  nanoseconds begun;
  uint64_t block;
};

// Runs `iterations` of the worker's loop from `start`, with fill(k) the time iteration k spends
// before it sleeps.
template <template <class, class> class Pacing>
std::vector<iteration> run(nanoseconds period, late_sleeper &sleeper, int iterations,
                           const std::function<nanoseconds(int)> &fill,
                           time_point start = time_point(1'000'000'000ns), bool realtime = false) {
  fake_clock::present = start;
  using pacing_type = Pacing<fake_clock, late_sleeper>;
  pacing_type pacing = [&] {
    if constexpr (std::is_constructible_v<pacing_type, nanoseconds, late_sleeper &, time_point,
                                          bool>) {
      return pacing_type(period, sleeper, start, realtime); // block 1 due now
    } else {
      return pacing_type(period, sleeper, realtime);
    }
  }();
  std::vector<iteration> done;
  for (int k = 0; k < iterations; ++k) {
    const nanoseconds begun = fake_clock::now() - start;
    done.push_back({begun, pacing.begin()});
    fake_clock::present += fill(k);
    pacing.sleep_out();
  }
  return done;
}

const auto FILL_20US = [](int) { return nanoseconds(20us); };

nanoseconds due(nanoseconds period, uint64_t block) {
  return period * static_cast<nanoseconds::rep>(block - 1);
}

// What the count promises a host under the steady pacing: no block before it is due; none later
// than the catch-up window unless it is the newest due block or the one before it (after a jump);
// counts that rise, by one or by an odd jump, so that each names its block by parity.
void expect_the_count_keeps_time(const std::vector<iteration> &run, nanoseconds period) {
  const nanoseconds window = std::max<nanoseconds>(period, 1ms);
  for (size_t k = 0; k < run.size(); ++k) {
    const iteration &i = run[k];
    const auto newest_due = static_cast<uint64_t>(i.begun / period) + 1;
    ASSERT_LE(i.block, newest_due) << "block " << i.block << " before it was due";
    ASSERT_TRUE(i.begun - due(period, i.block) <= window || newest_due - i.block <= 1)
        << "block " << i.block << " late by " << (i.begun - due(period, i.block)).count()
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

TEST(relative_pacing, drifts_by_each_wake_up_lateness_as_debuter_always_has) {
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
  uint64_t first_after;   // the block published when the stall ends
  int back_to_back;       // blocks published at once then, that one included
  nanoseconds next_after; // when the next block begins, after the stall's end
};

class steady_stall : public ::testing::TestWithParam<stall_case> {};

TEST_P(steady_stall, is_served_within_the_window_and_jumps_beyond_it_to_the_newest_due_block) {
  const stall_case c = GetParam();
  late_sleeper sleeper;
  const auto done = run<sineblocks::steady_pacing>(
      c.period, sleeper, 40, [&](int k) { return k == 3 ? c.stall : nanoseconds::zero(); });
  expect_the_count_keeps_time(done, c.period);
  const nanoseconds stall_end = 3 * c.period + c.stall;
  EXPECT_EQ(done[4].block, c.first_after);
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
        // Block 5 late by less than the window: served at once, then the grid.
        stall_case{10ms, 10ms + 4ms, 5, 1, 6ms},
        // The window is at least 1 ms: at 100 us, eleven late blocks are still served.
        stall_case{100us, 100us + 1ms, 5, 11, 100us},
        // Beyond the window by 1.5 and by 3 periods: the count jumps to the newest due block.
        stall_case{10ms, 10ms + 10ms + 15ms, 7, 1, 5ms},
        stall_case{10ms, 10ms + 10ms + 30ms + 2ms, 9, 1, 8ms},
        // By 1000 periods, at 100 us.
        stall_case{100us, 100us + 1ms + 100ms + 30us, 1015, 1, 70us},
        // Ending exactly on a grid point: that block is due, and it is the one served.
        stall_case{10ms, 10ms + 40ms, 9, 1, 10ms},
        // Ending on a grid point whose block has the wrong parity: the one before it, then it.
        stall_case{10ms, 10ms + 50ms, 9, 2, 10ms}),
    [](const auto &info) {
      return std::to_string(info.param.period.count() / 1000) + "us_stalled_" +
             std::to_string(info.param.stall.count() / 1000) + "us";
    });

TEST(steady_pacing, a_fill_longer_than_the_period_runs_back_to_back_and_jumps_to_keep_time) {
  late_sleeper sleeper;
  const auto done =
      run<sineblocks::steady_pacing>(100us, sleeper, 200, [](int) { return nanoseconds(150us); });
  expect_the_count_keeps_time(done, 100us);
  int jumps = 0;
  for (size_t k = 1; k < done.size(); ++k) {
    EXPECT_EQ(done[k].begun - done[k - 1].begun, 150us) << "a fill never waits here";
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

// A run whose first block comes long after its start (2^32 + 1 periods) begins with the newest
// due block: its number is past what the 32-bit count holds, and the next follow on the grid.
TEST(steady_pacing, block_numbers_go_on_past_the_32_bit_count) {
  late_sleeper sleeper;
  const nanoseconds period = 100us;
  const nanoseconds late = period * ((int64_t{1} << 32) + 1);
  const auto done = run<sineblocks::steady_pacing>(period, sleeper, 4,
                                                   [&](int k) { return k == 0 ? late : 0ns; });
  EXPECT_EQ(done[0].block, 1U);
  EXPECT_EQ(done[1].block, (uint64_t{1} << 32) + 2) << "block 1 late by 2^32 + 1 periods";
  EXPECT_EQ(done[2].block, (uint64_t{1} << 32) + 3);
  EXPECT_EQ(done[2].begun, due(period, done[2].block));
}

// A real-time worker under either pacing: a fill longer than half the period is followed by a
// sleep at least as long, so that the worker never takes more than half of the processor; a
// shorter one changes nothing.
template <template <class, class> class Pacing> void expect_a_real_time_worker_capped() {
  for (const nanoseconds fill : {nanoseconds(150us), nanoseconds(60us), nanoseconds(40us)}) {
    late_sleeper sleeper;
    const auto done = run<Pacing>(
        100us, sleeper, 200, [&](int) { return fill; }, time_point(1'000'000'000ns), true);
    for (size_t k = 1; k < done.size(); ++k) {
      const nanoseconds gap = done[k].begun - done[k - 1].begun;
      if (fill * 2 > nanoseconds(100us)) {
        ASSERT_GE(gap, 2 * fill) << "fill " << fill.count() << " ns, iteration " << k;
      } else {
        ASSERT_EQ(gap, 100us) << "fill " << fill.count() << " ns, iteration " << k;
      }
    }
  }
}

TEST(steady_pacing, a_real_time_worker_never_runs_more_than_half_of_any_period) {
  expect_a_real_time_worker_capped<sineblocks::steady_pacing>();
  late_sleeper sleeper;
  const auto done = run<sineblocks::steady_pacing>(
      100us, sleeper, 100, [](int) { return nanoseconds(150us); }, time_point(1'000'000'000ns),
      true);
  expect_the_count_keeps_time(done, 100us);
  EXPECT_GT(done.back().block, 100U + 50) << "the count does not keep time while capped";
}

// Late blocks served back to back are one stretch of work: a real-time worker sleeps as long as
// the stretch once it is past half a period, rather than running through the window.
TEST(steady_pacing, a_real_time_worker_rests_after_half_a_period_of_back_to_back_blocks) {
  const nanoseconds period = 100us;
  const nanoseconds fill = 45us;
  late_sleeper sleeper;
  const auto done = run<sineblocks::steady_pacing>(
      period, sleeper, 60, [&](int k) { return k == 3 ? fill + 900us : fill; },
      time_point(1'000'000'000ns), true);
  expect_the_count_keeps_time(done, period);
  nanoseconds stretch{};
  for (size_t k = 1; k < done.size(); ++k) {
    const nanoseconds worked = k == 4 ? fill + 900us : fill;
    stretch += worked;
    const nanoseconds rest = done[k].begun - done[k - 1].begun - worked;
    if (rest > 0ns) {
      if (stretch * 2 > period) {
        ASSERT_GE(rest, stretch) << "iteration " << k;
      }
      stretch = 0ns;
    } else {
      ASSERT_LE(stretch * 2, period) << "ran on without a rest at iteration " << k;
    }
  }
}

// Time the process spends stopped is not the worker's work: after it, the cap asks no longer
// rest than the fill itself took.
TEST(steady_pacing, a_real_time_worker_stopped_mid_fill_rests_only_for_its_own_work) {
  late_sleeper sleeper;
  const auto done = run<sineblocks::steady_pacing>(
      1ms, sleeper, 8,
      [&](int k) {
        if (k == 3) {
          sleeper.asleep += 10s; // stopped: ten seconds of the clock, none of them worked
          return nanoseconds(10s) + 20us;
        }
        return nanoseconds(20us);
      },
      time_point(1'000'000'000ns), true);
  EXPECT_EQ(done[4].begun, nanoseconds(3ms) + 10s + 20us) << "the newest due block, at once";
  EXPECT_LT(done[5].begun - done[4].begun, 2ms) << "rested for the stop as if it were work";
}

TEST(relative_pacing, a_real_time_worker_never_runs_more_than_half_of_any_period) {
  expect_a_real_time_worker_capped<sineblocks::relative_pacing>();
}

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
