// wait_fill_count: wakes on every publication, times out, and never blocks without a worker.
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

using waiting = host;

TEST_F(waiting, without_a_worker_returns_at_once) {
  const auto start = clock::now();
  EXPECT_EQ(lib->wait(0), 0); // never started; no limit given
  lib->start(0, 0);
  ASSERT_TRUE(count_reaches(3));
  lib->stop();
  const int32_t stopped_at = lib->fill_count();
  EXPECT_EQ(lib->wait(stopped_at), stopped_at); // stopped
  EXPECT_LT(clock::now() - start, 20s);         // not for ever
}

TEST_F(waiting, zero_timeout_returns_at_once_and_a_timeout_returns_the_unchanged_count) {
  lib->start(2000, 0);
  ASSERT_TRUE(count_reaches(1));
  EXPECT_EQ(lib->wait(1, 0), 1);

  const auto start = clock::now();
  EXPECT_EQ(lib->wait(1, 100), 1);
  const auto waited = clock::now() - start;
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, TOLERANCES.prompt);
  EXPECT_EQ(lib->wait(0, 100), 1) << "a count that already differs returns at once";
  lib->stop();
}

TEST_F(waiting, each_waiter_sees_every_block_of_a_paced_run) {
  // Each block is followed by 100 ms of quiet, so a lost wake-up shows as a skipped count or a
  // timeout, never as luck, even for a waiter on a loaded machine.
  constexpr int waiters = 4;
  constexpr int32_t blocks = 15;
  lib->start(100, 0);
  ASSERT_TRUE(count_reaches(1));
  std::vector<int> skipped(waiters, 0);
  {
    std::vector<std::jthread> threads;
    for (int w = 0; w < waiters; ++w) {
      threads.emplace_back([&, w] {
        for (int32_t seen = lib->fill_count(); seen < blocks;) {
          const int32_t now = lib->wait(seen, 2000);
          skipped[w] += now != seen + 1;
          seen = now;
        }
      });
    }
  }
  lib->stop();
  for (int w = 0; w < waiters; ++w) {
    EXPECT_EQ(skipped[w], 0) << "waiter " << w;
  }
}

TEST_F(waiting, stop_releases_waiters_at_once) {
  lib->start(30000, 0);
  ASSERT_TRUE(count_reaches(1));
  std::atomic<bool> returned{false};
  clock::time_point returned_at;
  std::jthread waiter([&] {
    EXPECT_EQ(lib->wait(1), 1);
    returned_at = clock::now();
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned.load()) << "the waiter did not wait";
  const auto stop_called = clock::now();
  lib->stop();
  waiter.join();
  EXPECT_LT(returned_at - stop_called, TOLERANCES.prompt)
      << "not at once: the next block is 30 s away";
}

} // namespace
