// Stress runs that load every core: many threads against a worker that produces back to back.
// ctest runs them one at a time, so they neither starve the timing checks of other cases nor are
// starved by them.
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

using stress = host;

// More readers than cores copy as fast as they can while the worker overwrites blocks back to
// back: every block returned must be exactly the block of its count.
TEST_F(stress, every_copy_is_whole_and_correctly_labelled) {
  const int readers = static_cast<int>(std::max(4U, 2 * std::thread::hardware_concurrency()));
  std::atomic<long> copies{0}, mismatches{0}, retries{0}, empty{0};
  std::atomic<bool> go_on{true};
  lib->start(0, 0);
  ASSERT_TRUE(count_reaches(1));
  {
    std::vector<std::jthread> threads;
    for (int r = 0; r < readers; ++r) {
      threads.emplace_back([&] {
        block out;
        while (go_on.load(std::memory_order_relaxed)) {
          const int32_t count = lib->copy_latest(out);
          if (count == -1) {
            ++retries;
          } else if (count == 0) {
            ++empty;
          } else {
            ++copies;
            mismatches += !same_bits(out, expected_block(static_cast<uint32_t>(count)));
          }
        }
      });
    }
    std::this_thread::sleep_for(3s);
    go_on = false;
  }
  lib->stop();
  std::printf("%d readers, %d blocks produced: %ld copies, %ld reported -1 (retry), %ld empty\n",
              readers, lib->fill_count(), copies.load(), retries.load(), empty.load());
  EXPECT_GT(copies.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(empty.load(), 0);
}

TEST_F(stress, many_waiters_never_time_out_over_thousands_of_back_to_back_blocks) {
  constexpr int waiters = 6;
  constexpr int wakes = 5000;
  lib->start(0, 0);
  std::atomic<int> timeouts{0};
  {
    std::vector<std::jthread> threads;
    for (int w = 0; w < waiters; ++w) {
      threads.emplace_back([&] {
        int32_t seen = lib->fill_count();
        for (int i = 0; i < wakes; ++i) {
          const int32_t now = lib->wait(seen, 5000);
          timeouts += now == seen;
          seen = now;
        }
      });
    }
  }
  lib->stop();
  EXPECT_EQ(timeouts.load(), 0);
}

} // namespace
