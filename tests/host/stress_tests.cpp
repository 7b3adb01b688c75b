// Stress runs that load every core: many threads against a worker that produces back to back.
// ctest runs them one at a time, so they neither starve the timing checks of other cases nor are
// starved by them.
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

class stress : public host {
protected:
  // One reader: copies the newest block as fast as it can until `go_on` falls, and hands each
  // copy's result and block to `seen`.
  template <class Seen> void copy_until_stopped(const std::atomic<bool> &go_on, Seen &&seen) {
    block out;
    while (go_on.load(std::memory_order_relaxed)) {
      seen(lib->copy_latest(out), out);
    }
  }
};

// Keeps this thread, and the threads it makes from now on, on the first two processors it may
// use: more readers than cores, on a machine of any size.
void pin_to_two_cores() {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
}

// Six readers on two cores copy as fast as they can while the worker overwrites blocks back to
// back: every block copied must be exactly the block of its count, and nothing but the worker
// wrote the record, so no copy may call it inconsistent.
TEST_F(stress, every_copy_is_whole_and_correctly_labelled_and_none_is_a_false_alarm) {
  pin_to_two_cores();
  constexpr int readers = 6;
  std::atomic<long> copies{0}, mismatches{0}, overtaken{0}, other{0};
  std::atomic<bool> go_on{true};
  lib->start(0, 0);
  ASSERT_TRUE(count_reaches(1));
  {
    std::vector<std::jthread> threads;
    for (int r = 0; r < readers; ++r) {
      threads.emplace_back([&] {
        copy_until_stopped(go_on, [&](const sineblocks::copy_result &copy, const block &out) {
          if (copy.status == sineblocks::copy_status::copied) {
            ++copies;
            mismatches += !same_bits(out, expected_block(static_cast<uint32_t>(*copy.count)));
          } else if (copy.status == sineblocks::copy_status::overtaken) {
            ++overtaken;
          } else {
            ++other;
          }
        });
      });
    }
    std::this_thread::sleep_for(3s);
    go_on = false;
  }
  lib->stop();
  const long attempts = copies + overtaken + other;
  std::printf("%d readers on 2 cores, %d blocks produced: %ld copies, %ld overtaken (%.4f %%), "
              "%ld other\n",
              readers, lib->fill_count(), copies.load(), overtaken.load(),
              attempts > 0 ? 100.0 * static_cast<double>(overtaken) / static_cast<double>(attempts)
                           : 0.0,
              other.load());
  EXPECT_GT(copies.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(other.load(), 0) << "no-block or inconsistent during a run nobody else wrote";
}

// Hosts must not write the record, but one that does still gets only whole blocks of their own
// counts from a copy: it names the other block and then the right one again, over and over, so
// that the worker keeps refilling the very block the counters name while readers copy it, and the
// counters often name a block that holds another count's samples.
TEST_F(stress, a_host_writing_current_block_never_makes_a_copy_torn_or_mislabelled) {
  pin_to_two_cores();
  std::atomic<long> copies{0}, wrong{0};
  std::atomic<bool> go_on{true};
  lib->start(0, 0);
  ASSERT_TRUE(count_reaches(1));
  {
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
      while (go_on.load(std::memory_order_relaxed)) {
        const int32_t named = read_field(record.current_block) & 1;
        write_field(record.current_block, 1 - named);
        write_field(record.current_block, named);
      }
    });
    for (int r = 0; r < 3; ++r) {
      threads.emplace_back([&] {
        copy_until_stopped(go_on, [&](const sineblocks::copy_result &copy, const block &out) {
          if (copy.status == sineblocks::copy_status::copied) {
            ++copies;
            wrong += !same_bits(out, expected_block(static_cast<uint32_t>(*copy.count)));
          }
        });
      });
    }
    std::this_thread::sleep_for(3s);
    go_on = false;
  }
  lib->stop();
  std::printf("a host writing current_block: %ld copies, %ld torn or mislabelled\n", copies.load(),
              wrong.load());
  EXPECT_GT(copies.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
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
