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
