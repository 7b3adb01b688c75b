// Starting and stopping from any thread at any time, with waiters about.
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

using control = host;

// The flags of start_producing that src/abi/flags.txt lists: the library must take each of them
// and refuse every other bit.
constexpr uint32_t LISTED_FLAGS = 0
#define SINEBLOCKS_FLAG(name, major, minor, patch) | (name)
#include "flags.inc"
#undef SINEBLOCKS_FLAG
    ;

TEST_F(control, the_period_is_kept_while_threads_wait_on_the_count) {
  // Waiters sleep on the count's word, the worker on its own: their wake-ups must not cut the
  // worker's sleep short.
  lib->start(1, 500);
  std::atomic<bool> go_on{true};
  std::vector<std::jthread> waiters;
  for (int w = 0; w < 4; ++w) {
    waiters.emplace_back([&] {
      for (int32_t seen = lib->fill_count(); go_on.load();) {
        seen = lib->wait(seen, 100);
      }
    });
  }
  const auto interval = mean_interval(400ms);
  go_on = false;
  waiters.clear();
  lib->stop();
  expect_paced(interval, 1500us);
}

TEST_F(control, start_producing_says_whether_it_started_and_refuses_unknown_flags) {
  const auto start_producing =
      entry_point<int32_t(SINEBLOCKS_CALL *)(uint32_t, uint32_t, uint32_t)>("start_producing");
  // Every combination of the listed flags.
  for (uint32_t known = 0; known <= LISTED_FLAGS; ++known) {
    if ((known & ~LISTED_FLAGS) != 0) {
      continue;
    }
    const int32_t started = start_producing(20, 0, known);
    if ((known & SINEBLOCKS_REALTIME) != 0) {
      // Whether the system grants real-time priority is its own affair; the worker runs either way.
      EXPECT_TRUE(started == SINEBLOCKS_STARTED || started == SINEBLOCKS_STARTED_WITHOUT_REALTIME)
          << known << ": " << started;
    } else {
      EXPECT_EQ(started, SINEBLOCKS_STARTED) << known;
    }
    ASSERT_TRUE(count_reaches(2));
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
      if ((bit & LISTED_FLAGS) == 0) {
        EXPECT_EQ(start_producing(20, 0, bit), SINEBLOCKS_BAD_ARGUMENT) << bit;
        EXPECT_EQ(start_producing(20, 0, known | bit), SINEBLOCKS_BAD_ARGUMENT) << (known | bit);
      }
    }
    // A real-time worker at period 0 would never give the processor back.
    EXPECT_EQ(start_producing(0, 0, known | SINEBLOCKS_REALTIME), SINEBLOCKS_BAD_ARGUMENT) << known;
    EXPECT_TRUE(lib->is_producing());
    EXPECT_GE(lib->fill_count(), 2) << "a refused start restarted the run";
    // Only 0 and 0 is period 0: microseconds alone are a period.
    const int32_t restarted = start_producing(0, 500, known | SINEBLOCKS_REALTIME);
    EXPECT_TRUE(restarted == SINEBLOCKS_STARTED || restarted == SINEBLOCKS_STARTED_WITHOUT_REALTIME)
        << known << ": " << restarted;
    EXPECT_TRUE(count_reaches(2));
    lib->stop();
    EXPECT_EQ(lib->fill_count(), lib->wait(lib->fill_count())) << "still producing";
  }
}

TEST_F(control, a_start_that_another_thread_stops_at_once_is_no_failure) {
  std::atomic<bool> go_on{true};
  std::jthread stopper([&] {
    while (go_on.load()) {
      lib->stop();
    }
  });
  int failures = 0;
  for (const auto until = clock::now() + 500ms; clock::now() < until;) {
    try {
      lib->start(1, 0);
    } catch (const std::system_error &) {
      ++failures;
    }
  }
  go_on = false;
  stopper.join();
  lib->stop();
  EXPECT_EQ(failures, 0) << "the class blamed the start for another thread's stop";
}

} // namespace
