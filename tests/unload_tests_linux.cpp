// What only Linux shows of a host's life with the library: dlclose and exit while the worker
// sleeps or a thread waits, each watched from outside in a forked child.
#include "child_process_linux.hpp"
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

// The longest period a host can ask for, and the two either side of 2^31 ms, where milliseconds
// taken as a signed 32-bit number turn negative and the worker would run blocks back to back
// instead of sleeping for weeks. The longest alone cannot show that: wrapped, its 4295 s of
// microseconds still make a long sleep.
struct long_period_case {
  uint32_t period_ms;
  uint32_t period_us;
  sineblocks::pacing how;
};

class largest_period : public ::testing::TestWithParam<long_period_case> {};

TEST_P(largest_period, publishes_at_once_then_sleeps_and_still_stops_at_once) {
  const long_period_case c = GetParam();
  const auto result = run_in_child([c] { // the library is closed, and the worker stopped, on return
    sineblocks::library child_lib(LIBRARY);
    child_lib.start(c.period_ms, c.period_us, c.how);
    // At least one: a worker that never sleeps is past 1 before the first look.
    if (!wait_until([&] { return child_lib.fill_count() >= 1; }, 5s)) {
      return 3;
    }
    std::this_thread::sleep_for(200ms);
    return child_lib.fill_count() == 1 ? 0 : 4;
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status));
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << "3: no first block, 4: did not sleep";
  EXPECT_LE(result.lifetime, 20s) << "the stop waited for the weeks-long sleep";
}

constexpr uint32_t MAX_PERIOD = std::numeric_limits<uint32_t>::max();
constexpr uint32_t SIGNED_LIMIT_MS = uint32_t{1} << 31; // 2^31 ms: negative as an int32_t

INSTANTIATE_TEST_SUITE_P(
    periods, largest_period,
    ::testing::Values(long_period_case{MAX_PERIOD, MAX_PERIOD, sineblocks::pacing::relative},
                      long_period_case{SIGNED_LIMIT_MS, 0, sineblocks::pacing::relative},
                      long_period_case{SIGNED_LIMIT_MS - 1, 0, sineblocks::pacing::relative},
                      long_period_case{MAX_PERIOD, MAX_PERIOD, sineblocks::pacing::steady},
                      long_period_case{SIGNED_LIMIT_MS, 0, sineblocks::pacing::steady},
                      long_period_case{SIGNED_LIMIT_MS - 1, 0, sineblocks::pacing::steady}),
    [](const auto &info) {
      return std::to_string(info.param.period_ms) + "ms_" + std::to_string(info.param.period_us) +
             "us" + (info.param.how == sineblocks::pacing::steady ? "_steady" : "");
    });

TEST_F(host, unload_during_a_long_sleep_joins_the_worker_at_once_and_reload_starts_fresh) {
  lib->start(30000, 0);
  ASSERT_TRUE(count_reaches(1));
  const auto start = clock::now();
  lib.reset();
  EXPECT_LE(clock::now() - start, TOLERANCES.prompt) << "not at once: the sleep has 30 s to go";
  EXPECT_FALSE(library_is_loaded()) << "dlclose did not unload";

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
      std::atomic<pid_t> waiter_id{0};
      std::thread waiter([&] {
        waiter_id = static_cast<pid_t>(syscall(SYS_gettid));
        (void)wait_fill_count(1, SINEBLOCKS_WAIT_FOREVER);
        returned = true;
      });
      // Only once it sleeps in the library: on a loaded machine a fixed pause can end before the
      // waiter has even made its call, which would then go to unmapped code by the host's fault.
      if (!wait_until([&] { return waiter_id != 0 && thread_sleeps(waiter_id); }, 30s) ||
          returned.load()) {
        waiter.detach(); // the child ends with _exit at once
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

} // namespace
