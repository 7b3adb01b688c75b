// The library as a host sees it: loaded with dlopen, driven through its entry points, its record
// read straight from memory. ctest runs every case in a process of its own.
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <latch>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

bool all_zero(const buffer_blocks &record) {
  static const buffer_blocks zero{};
  return std::memcmp(&record, &zero, sizeof zero) == 0;
}

TEST_F(host, record_is_zero_and_stopping_is_a_no_op_before_any_start) {
  EXPECT_TRUE(all_zero(record));
  EXPECT_EQ(lib->fill_count(), 0);

  const auto start = clock::now();
  lib->stop();
  lib->stop();
  EXPECT_LT(clock::now() - start, 10s); // returns at once: nothing to stop
  EXPECT_TRUE(all_zero(record));
  EXPECT_EQ(&lib->record(), &record);
}

TEST_F(host, blocks_alternate_count_up_and_continue_the_wave) {
  lib->start(50, 0); // long enough for a host on a loaded machine to see every block
  expect_run_blocks(1, 8);
  lib->stop();
}

TEST_F(host, restart_counts_and_phase_from_the_beginning_and_keeps_old_samples) {
  lib->start(20, 0);
  ASSERT_TRUE(count_reaches(3));
  lib->stop();
  const block earlier = read_block(record, 1);
  ASSERT_FALSE(same_bits(earlier, block{})) << "block 1 was never written";

  lib->start(2000, 0);
  ASSERT_TRUE(count_reaches(1));
  EXPECT_EQ(lib->fill_count(), 1);
  EXPECT_EQ(read_field(record.current_block), 0);
  EXPECT_TRUE(same_bits(read_block(record, 0), expected_block(1)));
  EXPECT_TRUE(same_bits(read_block(record, 1), earlier)) << "block 1 is not due for a period";
  lib->stop();
}

TEST_F(host, zero_period_produces_back_to_back) {
  lib->start(0, 0);
  // Natively a block takes about 10 us; even a sanitizer build under emulation on a loaded
  // machine manages far more than this.
  EXPECT_TRUE(count_reaches(200, 10s)) << "only " << lib->fill_count() << " blocks";
  lib->stop();
}

struct pacing_case {
  uint32_t period_ms;
  uint32_t period_us;
  std::chrono::microseconds period;
};

class pacing : public host, public ::testing::WithParamInterface<pacing_case> {};

TEST_P(pacing, is_never_faster_than_the_period_and_not_far_slower) {
  const pacing_case c = GetParam();
  lib->start(c.period_ms, c.period_us);
  const auto interval = mean_interval(400ms);
  lib->stop();
  // Each iteration begins a full period after the previous one; the margin covers the polling.
  EXPECT_GE(interval, c.period - 50us);
  // Above, generously: sanitizer builds or an emulator on a busy machine can take longer to fill
  // than to sleep.
  EXPECT_LE(interval, 5 * c.period + 10ms);
}

INSTANTIATE_TEST_SUITE_P(periods, pacing,
                         ::testing::Values(pacing_case{1, 500, 1500us}, pacing_case{0, 700, 700us},
                                           pacing_case{5, 0, 5000us}),
                         [](const auto &info) {
                           return std::to_string(info.param.period_ms) + "ms_" +
                                  std::to_string(info.param.period_us) + "us";
                         });

TEST_F(host, largest_period_publishes_at_once_then_sleeps_and_still_stops_at_once) {
  const auto result = run_in_child([] { // the library is closed, and the worker stopped, on return
    sineblocks::library child_lib(LIBRARY);
    child_lib.start(std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max());
    if (!wait_until([&] { return child_lib.fill_count() == 1; }, 5s)) {
      return 3;
    }
    std::this_thread::sleep_for(200ms);
    return child_lib.fill_count() == 1 ? 0 : 4;
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status));
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << "3: no first block, 4: did not sleep";
  EXPECT_LE(result.lifetime, 20s) << "the stop waited for the 50-day sleep";
}

TEST_F(host, stop_during_a_long_sleep_returns_at_once_and_nothing_follows) {
  lib->start(30000, 0);
  ASSERT_TRUE(count_reaches(1));
  std::this_thread::sleep_for(20ms); // the worker is asleep now
  const auto start = clock::now();
  lib->stop();
  const auto waited = clock::now() - start;
  std::printf("terminer during a 30 s sleep took %lld us\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::microseconds>(waited).count()));
  EXPECT_LE(waited, 5s) << "not at once: the sleep has 30 s to go";
  EXPECT_FALSE(lib->is_producing());
  EXPECT_EQ(lib->fill_count(), 1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(lib->fill_count(), 1) << "a block was published after the stop";
}

TEST_F(host, second_start_without_stop_leaves_one_worker) {
  lib->start(50, 0);
  ASSERT_TRUE(count_reaches(2));
  lib->start(50, 0);
  expect_run_blocks(1, 6);
  // Two workers would double the rate and break the stream above.
  EXPECT_GE(mean_interval(500ms), 50000us - 50us);
  lib->stop();
}

struct host_write_case {
  int32_t written_block;
  int32_t expected_next_block;
};

class host_writes : public host, public ::testing::WithParamInterface<host_write_case> {};

TEST_P(host_writes, count_wraps_and_worker_stays_inside_the_blocks) {
  const host_write_case c = GetParam();
  lib->start(1000, 0);
  ASSERT_TRUE(count_reaches(1));
  // The worker now sleeps for most of the period; the host overwrites both counters.
  write_field(record.current_block, c.written_block);
  write_field(record.fill_count, std::numeric_limits<int32_t>::max());
  const int32_t untouched = 1 - c.expected_next_block;
  const block before = read_block(record, untouched);

  ASSERT_TRUE(
      wait_until([&] { return lib->fill_count() != std::numeric_limits<int32_t>::max(); }, 5s));
  EXPECT_EQ(lib->fill_count(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(read_field(record.current_block), c.expected_next_block);
  EXPECT_TRUE(same_bits(read_block(record, c.expected_next_block), expected_block(2)));
  EXPECT_TRUE(same_bits(read_block(record, untouched), before));
  lib->stop();
}

INSTANTIATE_TEST_SUITE_P(written_values, host_writes,
                         ::testing::Values(host_write_case{7, 0}, host_write_case{-1, 0},
                                           host_write_case{-2, 1},
                                           host_write_case{std::numeric_limits<int32_t>::max(), 0},
                                           host_write_case{std::numeric_limits<int32_t>::min(), 1}),
                         [](const auto &info) {
                           const int32_t v = info.param.written_block;
                           return std::string(v < 0 ? "block_minus_" : "block_") +
                                  std::to_string(v < 0 ? -int64_t{v} : int64_t{v});
                         });

TEST_F(host, unload_during_a_long_sleep_joins_the_worker_at_once_and_reload_starts_fresh) {
  lib->start(30000, 0);
  ASSERT_TRUE(count_reaches(1));
  const auto start = clock::now();
  lib.reset();
  EXPECT_LE(clock::now() - start, 5s) << "not at once: the sleep has 30 s to go";
  EXPECT_EQ(dlopen(LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "dlclose did not unload";

  std::this_thread::sleep_for(50ms); // a worker left behind would now run in unmapped code
  lib.emplace(LIBRARY);
  EXPECT_TRUE(all_zero(lib->record()));
  EXPECT_EQ(lib->fill_count(), 0);
}

TEST(unload, while_a_thread_waits_lets_the_waiter_leave_the_library_first) {
  // A waiter blocked in wait_fill_count when the library is closed: the teardown wakes it and lets
  // it leave before the library's code is unmapped, round after round. (Without that, on a
  // machine of one or two processors, the host crashes within the first few rounds.)
#ifdef SINEBLOCKS_TESTS_EMULATED
  // qemu-user translates the waiter's way out of the library (the few instructions after its
  // last touch of the producer) only when it gets there, which can be after the unmap.
  GTEST_SKIP() << "an emulator widens the last few instructions into a translation";
#endif
  const auto result = run_in_child([] {
    for (int round = 0; round < 100; ++round) {
      std::optional<sineblocks::library> lib(std::in_place, LIBRARY);
      lib->start(30000, 0);
      if (!wait_until([&] { return lib->fill_count() == 1; }, 5s)) {
        return 3;
      }
      const auto wait_fill_count = entry_point<int32_t (*)(int32_t, uint32_t)>("wait_fill_count");
      std::atomic<bool> returned{false};
      std::thread waiter([&] {
        (void)wait_fill_count(1, SINEBLOCKS_WAIT_FOREVER);
        returned = true;
      });
      std::this_thread::sleep_for(5ms); // the waiter is asleep in the library now
      if (returned.load()) {
        return 4;
      }
      lib.reset(); // dlclose, with no terminer first
      waiter.join();
    }
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the host crashed in the unmapped library";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << "3: no block, 4: the waiter did not wait";
}

TEST_F(host, process_exit_during_a_long_sleep_ends_at_once) {
  const auto result = run_in_child([] {
    static sineblocks::library child_lib(LIBRARY); // left open: exit runs the teardown
    child_lib.start(60000, 0);
    if (!wait_until([&] { return child_lib.fill_count() == 1; }, 5s)) {
      return 3;
    }
    std::exit(0);
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0);
  EXPECT_LE(result.lifetime, 20s) << "exit waited for the 60 s sleep";
}

TEST(host_class, reports_the_loaded_library_version_as_the_header_states_it) {
  const sineblocks::library lib(LIBRARY);
  EXPECT_EQ(lib.version_number(), SINEBLOCKS_VERSION_NUMBER);
  EXPECT_EQ(sineblocks::version_string(lib.version_number()),
            std::to_string(SINEBLOCKS_VERSION_MAJOR) + "." +
                std::to_string(SINEBLOCKS_VERSION_MINOR) + "." +
                std::to_string(SINEBLOCKS_VERSION_PATCH));
  EXPECT_EQ(sineblocks::version_string(20304), "2.3.4");
}

TEST(host_class, moves_like_a_handle_on_a_resource) {
  static_assert(std::is_nothrow_move_constructible_v<sineblocks::library>);
  static_assert(std::is_nothrow_move_assignable_v<sineblocks::library>);
  sineblocks::library first(LIBRARY);
  sineblocks::library second = std::move(first);
  second.start(5, 0);
  EXPECT_GE(second.wait(0, 5000), 1);
  first = std::move(second); // the library stays open: only one of them closes it, once
  EXPECT_TRUE(first.is_producing());
  first.stop();
  EXPECT_NE(dlopen(LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "closed by a moved-from handle";
}

TEST(first_calls, from_many_threads_at_once_create_one_record) {
  sineblocks::library lib(LIBRARY); // loaded only: no entry point has been called yet
  constexpr int threads = 16;
  std::vector<buffer_blocks *> seen(threads, nullptr);
  std::latch go(threads);
  std::vector<std::jthread> callers;
  for (int i = 0; i < threads; ++i) {
    callers.emplace_back([&, i] {
      go.arrive_and_wait();
      seen[i] = &lib.record();
    });
  }
  callers.clear();
  for (buffer_blocks *address : seen) {
    EXPECT_EQ(address, seen.front());
  }
  EXPECT_TRUE(all_zero(*seen.front()));
}

} // namespace
