// Starting and stopping from any thread at any time, during long sleeps, and in a forked child.
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

using control = host;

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
  EXPECT_GE(interval, 1500us - 50us);
  EXPECT_LE(interval, 3 * 1500us + 5ms);
}

TEST_F(control, a_restart_ends_the_waits_of_the_run_before) {
  // All on one processor, the waiter in the idle class: it looks again only once the restart is
  // over and the new run has reached count 1 as well, so only the run it waited in can end it.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  lib->start(30000, 0);
  ASSERT_TRUE(count_reaches(1));
  std::atomic<bool> returned{false};
  std::jthread waiter([&] {
    const sched_param idle{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
    lib->wait(1); // no limit
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(returned.load()) << "the waiter did not wait";
  lib->start(30000, 0); // the new run is at count 1 again at once
  EXPECT_TRUE(wait_until([&] { return returned.load(); }, 1s)) << "the waiter slept on";
  lib->stop();
}

TEST_F(control, calls_from_many_threads_at_once_and_an_exit_among_them_neither_hang_nor_abort) {
  const auto result = run_in_child([] {
    static sineblocks::library child_lib(LIBRARY); // left open: exit runs the teardown
    // The entry points themselves: the class's start() would rightly complain when another
    // thread's stop got in before it could see the worker running.
    static const auto debuter = entry_point<void (*)(uint32_t, uint32_t)>("debuter");
    static const auto terminer = entry_point<void (*)()>("terminer");
    const auto churn = [](unsigned seed, const std::atomic<bool> &go_on) {
      std::minstd_rand random(seed);
      while (go_on.load()) {
        if (random() % 2 == 0) {
          debuter(static_cast<uint32_t>(random() % 3), 0);
        } else {
          terminer();
        }
      }
    };
    std::atomic<bool> go_on{true};
    {
      std::vector<std::jthread> threads;
      for (unsigned t = 0; t < 4; ++t) {
        threads.emplace_back(churn, t + 1, std::cref(go_on));
      }
      std::this_thread::sleep_for(1s);
      go_on = false;
    }
    if (threads_named("sineblocks") > 1) {
      return 3;
    }
    // One thread still starting and stopping while the process exits.
    static std::atomic<bool> forever{true};
    std::thread(churn, 99U, std::cref(forever)).detach();
    std::this_thread::sleep_for(50ms);
    std::exit(0);
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the child crashed or aborted";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << "3: more than one worker";
  EXPECT_LE(result.lifetime, 10s);
}

TEST_F(control, a_forked_child_has_no_worker_and_can_start_its_own) {
  lib->start(5, 0);
  ASSERT_TRUE(count_reaches(2));
  const auto result = run_in_child([this] {
    const auto start = clock::now();
    if (lib->is_producing()) {
      return 3;
    }
    // Returns at once because nothing produces; the limit only keeps a broken library from
    // hanging the test.
    const int32_t count = lib->fill_count();
    if (lib->wait(count, 5000) != count) {
      return 4;
    }
    lib->stop();
    if (clock::now() - start > 1s) {
      return 5;
    }
#if defined(__SANITIZE_THREAD__) || defined(SINEBLOCKS_TESTS_EMULATED)
    // ThreadSanitizer cannot follow threads made in the child of a multi-threaded fork (it
    // mistakes the new worker for the parent's, whose stack glibc hands on), and qemu-user cannot
    // make them at all.
    std::exit(0);
#else
    lib->start(5, 0);
    const bool works = count_reaches(3);
    std::exit(works ? 0 : 6); // through the teardown, which must not wait for the parent's worker
#endif
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0)
      << "3: producing, 4: wait, 5: slow, 6: no blocks from its own worker";
  EXPECT_LE(result.lifetime, 5s);
  const int32_t before = lib->fill_count();
  EXPECT_TRUE(wait_until([&] { return lib->fill_count() > before; }, 2s)) << "the parent stopped";
  EXPECT_TRUE(lib->is_producing());
  lib->stop();
}

} // namespace
