// The worker's two pacings on a clock of the test's own: where every iteration begins, given how
// long the fills take and how late the sleeps wake, without sleeping at all.
#include "pacing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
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
    fake_clock::present = std::max(fake_clock::present, deadline) + lateness;
    ++sleeps;
  }
};

// Runs `iterations` of the worker's loop from `start` and returns when each began, with
// fill(k) the time iteration k spends before it sleeps.
template <template <class, class> class Pacing>
std::vector<nanoseconds> iteration_starts(nanoseconds period, late_sleeper &sleeper, int iterations,
                                          const std::function<nanoseconds(int)> &fill,
                                          time_point start = time_point(1'000'000'000ns)) {
  fake_clock::present = start;
  Pacing<fake_clock, late_sleeper> pacing(period, sleeper);
  std::vector<nanoseconds> starts;
  for (int k = 0; k < iterations; ++k) {
    starts.push_back(fake_clock::now() - start);
    pacing.begin();
    fake_clock::present += fill(k);
    pacing.sleep_out();
  }
  return starts;
}

const auto FILL_20US = [](int) { return nanoseconds(20us); };

TEST(steady_pacing, keeps_to_the_grid_whatever_the_fills_and_wake_ups_take) {
  late_sleeper sleeper{60us};
  const auto starts = iteration_starts<sineblocks::steady_pacing>(1ms, sleeper, 1000, FILL_20US);
  for (int k = 1; k < 1000; ++k) {
    ASSERT_EQ(starts[k], k * nanoseconds(1ms) + sleeper.lateness) << k;
  }
}

TEST(relative_pacing, drifts_by_each_wake_up_lateness_as_debuter_always_has) {
  late_sleeper sleeper{60us};
  const auto starts = iteration_starts<sineblocks::relative_pacing>(1ms, sleeper, 1000, FILL_20US);
  for (int k = 1; k < 1000; ++k) {
    ASSERT_EQ(starts[k], k * (nanoseconds(1ms) + sleeper.lateness)) << k;
  }
}

struct stall_case {
  nanoseconds period;
  nanoseconds stall;              // added to the fill of iteration 3
  int back_to_back;               // iterations that begin at once after the stalled one
  nanoseconds next_on_grid_after; // the first later iteration's offset past the stall's end
};

class steady_stall : public ::testing::TestWithParam<stall_case> {};

TEST_P(steady_stall, is_made_up_within_the_window_and_skipped_beyond_it_on_the_same_grid) {
  const stall_case c = GetParam();
  late_sleeper sleeper;
  const auto starts = iteration_starts<sineblocks::steady_pacing>(
      c.period, sleeper, 30, [&](int k) { return k == 3 ? c.stall : nanoseconds::zero(); });
  const nanoseconds stall_end = 3 * c.period + c.stall;
  int at_once = 0;
  while (4 + at_once < static_cast<int>(starts.size()) && starts[4 + at_once] == stall_end) {
    ++at_once;
  }
  EXPECT_EQ(at_once, c.back_to_back);
  EXPECT_EQ(starts[4 + at_once] - stall_end, c.next_on_grid_after);
  for (const nanoseconds begun : starts) {
    if (begun != stall_end) {
      EXPECT_EQ(begun % c.period, nanoseconds::zero()) << "off the grid at " << begun.count();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    stalls, steady_stall,
    ::testing::Values(
        // Late by less than a period: that one deadline is served at once, then the grid.
        stall_case{10ms, 10ms + 4ms, 1, 6ms},
        // The window is at least 1 ms: at 100 us, ten missed deadlines are still served.
        stall_case{100us, 100us + 1ms, 11, 100us},
        // Late by more than the window: no burst, the first grid point not yet past.
        stall_case{10ms, 10ms + 55ms, 0, 5ms}, stall_case{100us, 100us + 20ms + 30us, 0, 70us},
        // Ending exactly on a grid point beyond the window: that point is due, and served.
        stall_case{10ms, 10ms + 50ms, 1, 10ms}),
    [](const auto &info) {
      return std::to_string(info.param.period.count() / 1000) + "us_late_by_" +
             std::to_string((info.param.stall - info.param.period).count() / 1000) + "us";
    });

TEST(steady_pacing, a_fill_longer_than_the_period_runs_back_to_back_then_waits_for_the_grid) {
  late_sleeper sleeper;
  const auto starts = iteration_starts<sineblocks::steady_pacing>(
      100us, sleeper, 200, [](int) { return nanoseconds(150us); });
  for (size_t k = 1; k < starts.size(); ++k) {
    const nanoseconds gap = starts[k] - starts[k - 1];
    EXPECT_GE(gap, 150us);
    // Back to back, or after a wait for the next grid point (never a whole period idle).
    EXPECT_TRUE(gap == 150us || starts[k] % nanoseconds(100us) == 0ns) << k;
    EXPECT_LT(gap, 250us) << k;
  }
  EXPECT_GT(sleeper.sleeps, 0) << "never fell a window behind";
}

TEST(steady_pacing, period_zero_never_sleeps) {
  late_sleeper sleeper;
  (void)iteration_starts<sineblocks::steady_pacing>(0ns, sleeper, 100, FILL_20US);
  EXPECT_EQ(sleeper.sleeps, 0);
}

TEST(steady_pacing, the_longest_period_keeps_its_grid_without_overflow_even_after_a_stall) {
  const nanoseconds longest = std::chrono::milliseconds(std::numeric_limits<uint32_t>::max()) +
                              std::chrono::microseconds(std::numeric_limits<uint32_t>::max());
  late_sleeper sleeper;
  // A machine up for 30 years, and a stall of three and a half periods in the second fill.
  const time_point start(std::chrono::duration_cast<nanoseconds>(30 * 8766h));
  const auto starts = iteration_starts<sineblocks::steady_pacing>(
      longest, sleeper, 6, [&](int k) { return k == 1 ? 3 * longest + longest / 2 : 0ns; }, start);
  EXPECT_EQ(starts[1], longest);
  EXPECT_EQ(starts[2], 5 * longest) << "the first grid point after the stall";
  EXPECT_EQ(starts[5], 8 * longest);
}

} // namespace
