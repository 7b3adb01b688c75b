// What only Linux shows of a host's life with the library: dlclose and exit while the worker
// sleeps or a thread waits, each watched from outside in a forked child.
#include "child_process_linux.hpp"
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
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
    child_check(wait_until([&] { return child_lib.fill_count() >= 1; }, 5s), "no first block");
    std::this_thread::sleep_for(200ms);
    child_check(child_lib.fill_count() == 1, "did not sleep");
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status));
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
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

// The worker's long sleep cut short by the teardown of an unload or an exit.
using teardown = host;

TEST_F(teardown, unload_during_a_long_sleep_joins_the_worker_at_once_and_reload_starts_fresh) {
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

// A thread blocked in wait_fill_count(1, forever) of the loaded library, from its start until the
// library is unloaded; its destructor joins it.
class blocked_waiter {
public:
  blocked_waiter() {
    const auto wait_fill_count = entry_point<int32_t (*)(int32_t, uint32_t)>("wait_fill_count");
    thread_ = std::thread([this, wait_fill_count] {
      id_ = static_cast<pid_t>(syscall(SYS_gettid));
      // The teardown waits for a woken waiter to leave for up to a second; at a real-time
      // priority, where granted, it runs once woken, so a crash is the library's and not the
      // load's. (With a bound of 10 ms at normal priority, 4 of 10 runs of 100 rounds crashed
      // with 3 cores under 9 busy threads.)
      sched_param param{};
      param.sched_priority = 1;
      (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
      (void)wait_fill_count(1, SINEBLOCKS_WAIT_FOREVER);
      returned_ = true;
    });
    // Only once it sleeps in the library: on a loaded machine a fixed pause can end before the
    // waiter has even made its call, which would then go to unmapped code by the host's fault.
    child_check(wait_until([&] { return id_ != 0 && thread_sleeps(id_); }, 30s) && !returned_,
                "the waiter did not wait");
  }
  blocked_waiter(const blocked_waiter &) = delete;
  blocked_waiter &operator=(const blocked_waiter &) = delete;
  ~blocked_waiter() { thread_.join(); }

private:
  std::atomic<bool> returned_{false};
  std::atomic<pid_t> id_{0};
  std::thread thread_;
};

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
      child_check(wait_until([&] { return lib->fill_count() == 1; }, 5s), "no block");
      const blocked_waiter waiter;
      lib.reset(); // dlclose, with no terminer first
    }
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the host crashed in the unmapped library";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
}

TEST(unload, while_another_thread_forks_never_crashes_the_host) {
  // A host that spawns processes from one thread while another unloads the library. glibc runs
  // fork handlers outside its own lock, so dlclose can unregister them and unmap the library under
  // a forking thread still inside one: no fork handler may wait for a lock the teardown holds, nor
  // may the teardown unmap while a fork is inside them. A waiter keeps the teardown holding the
  // control lock for 10 ms and more; the forks come in the first 5 ms of it, so that a crash is the
  // library's and not glibc's own window at the very end of the unload (see the header).
#ifdef SINEBLOCKS_TESTS_EMULATED
  GTEST_SKIP() << "an emulator widens the last few instructions into a translation";
#endif
  const auto result = run_in_child([] {
    alarm(60); // a fork or an unload that waits for ever ends the child
    for (int round = 0; round < 100; ++round) {
      std::optional<sineblocks::library> lib(std::in_place, LIBRARY);
      (void)lib->start(10000, 0, sineblocks::pacing::steady);
      child_check(wait_until([&] { return lib->fill_count() == 1; }, 5s), "no block");
      const blocked_waiter waiter;
      std::atomic<clock::time_point> fork_until{clock::time_point::max()};
      std::atomic<int> forks{0};
      const auto fork_in_a_loop = [&] {
        while (clock::now() < fork_until.load()) {
          const pid_t pid = fork();
          if (pid == 0) {
            _exit(0);
          }
          child_check(pid > 0, "fork failed");
          waitpid(pid, nullptr, 0);
          ++forks;
        }
      };
      // Two, so that a fork let in often waits for the lock behind the other's as the unload
      // begins, and the teardown may take the lock before it.
      std::thread forkers[] = {std::thread(fork_in_a_loop), std::thread(fork_in_a_loop)};
      child_check(wait_until([&] { return forks > 1; }, 5s), "no fork");
      fork_until = clock::now() + 5ms;
      lib.reset(); // dlclose, with no terminer first, while forks go on
      for (std::thread &forker : forkers) {
        forker.join();
      }
    }
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status))
      << "the host died of signal " << WTERMSIG(result.wait_status);
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
}

// The teardown's bound on waiting for waiters to leave `waiters`, and the margin it then gives
// them to leave the library's code (src/producer.cpp).
constexpr std::chrono::duration<double, std::milli> WAITERS_LEAVING_BOUND = 1s;
constexpr std::chrono::duration<double, std::milli> WAITERS_EXIT_MARGIN = 10ms;

// A waiter held inside wait_fill_count by a signal handler, which runs on the waiter's stack
// within the wait and so keeps it registered with the library for as long as it blocks. The
// handler itself sees when to return: another thread letting it go would add a wake-up, which on
// a loaded machine can take longer than the margin being measured. Async-signal-safe steps only
// (atomics, open, read, close, strstr, nanosleep, clock_gettime): ThreadSanitizer reports a
// handler that allocates, for one.
namespace held_waiter {
bool returns = true;      // false: the handler never returns
char unloader_status[64]; // /proc/self/task/<unloading thread>/status
long sleeps_before = 0;   // how often the unloading thread had blocked just before dlclose
std::atomic<bool> inside{false};
std::atomic<bool> unloading{false}; // just before dlclose
std::atomic<bool> unloaded{false};  // just after
std::atomic<int64_t> left_ns{0};    // CLOCK_MONOTONIC as the handler returns, before the waiter
                                    // leaves `waiters`

// How often the unloading thread has blocked so far, or -1. A count rather than its state now:
// on a loaded machine a thread that sleeps 50 us at a time is mostly waiting for a processor,
// and a look at its state can miss every one of its sleeps.
long unloader_sleeps() {
  const int fd = open(unloader_status, O_RDONLY);
  if (fd < 0) {
    return -1;
  }
  char text[4096] = {};
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  const char *const name = "\nvoluntary_ctxt_switches:";
  const char *const field = length > 0 ? std::strstr(text, name) : nullptr;
  if (field == nullptr) {
    return -1;
  }
  long count = 0;
  for (const char *c = field + std::strlen(name); *c != '\n' && *c != '\0'; ++c) {
    if (*c >= '0' && *c <= '9') {
      count = 10 * count + (*c - '0');
    }
  }
  return count;
}

void handler(int) {
  inside = true;
  const timespec pause{0, 100000};
  // With the worker stopped before, the unloading thread's sleeps in dlclose are the teardown's
  // polls of `waiters`, which it begins once it has seen this one registered. After 20 of them
  // (1 ms at least), so that a margin counted from the start of the wait would fall short.
  // `unloaded` last: a sleep counted before the unload was seen to end is the teardown's. One
  // that never comes keeps the waiter here rather than send it back into unmapped code.
  while (!(returns && unloading && unloader_sleeps() > sleeps_before + 20 && !unloaded)) {
    nanosleep(&pause, nullptr);
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  left_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}
} // namespace held_waiter

// How often the calling thread has blocked so far, as /proc counts it for unloader_sleeps.
long sleeps_of_this_thread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

enum class waiter_state {
  none,        // no thread in the library
  woken,       // one asleep in the wait, which the unload's own stop wakes
  held_inside, // one that leaves only once the unloading thread sleeps in the teardown
  never_leaves,
};

constexpr const char *WAITER_NAMES[] = {"no_waiter", "waiter_woken_by_the_unload",
                                        "waiter_held_inside", "waiter_that_never_leaves"};

struct unload_case {
  waiter_state waiter;
  int rounds; // the quickest unload of them is kept
  std::chrono::duration<double, std::milli> at_least;
  std::chrono::duration<double, std::milli> at_most;
};

class unload_time : public ::testing::TestWithParam<unload_case> {};

TEST_P(unload_time, waits_for_waiters_only_while_there_are_any_and_never_beyond_its_bound) {
  const unload_case c = GetParam();
#ifdef SINEBLOCKS_TESTS_EMULATED
  // As for the waiter test above: a waiter's way out of the library may be translated after the
  // unmap. One that never leaves never runs there again.
  if (c.waiter == waiter_state::woken || c.waiter == waiter_state::held_inside) {
    GTEST_SKIP() << "an emulator widens the last few instructions into a translation";
  }
#endif
  // Written after each unload, before anything else runs: a child that then crashes in unmapped
  // code has still said how long the unload took.
  struct quickest {
    double unload_ms;
    double after_leaving_ms; // from the held waiter's return from its handler to the unload's end
  };
  void *const page =
      mmap(nullptr, sizeof(quickest), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  quickest &best = *new (page) quickest{-1, -1};
  const auto result = run_in_child([c, &best] {
    alarm(30); // an unload that waits for ever ends the child
    held_waiter::returns = c.waiter != waiter_state::never_leaves;
    const std::string path = "/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/status";
    path.copy(held_waiter::unloader_status, sizeof held_waiter::unloader_status - 1);
    struct sigaction action {};
    action.sa_handler = held_waiter::handler;
    sigaction(SIGUSR1, &action, nullptr);
    for (int round = 0; round < c.rounds; ++round) {
      held_waiter::inside = false;
      held_waiter::unloading = false;
      held_waiter::unloaded = false;
      std::optional<sineblocks::library> lib(std::in_place, LIBRARY);
      lib->start(30000, 0);
      child_check(wait_until([&] { return lib->fill_count() == 1; }, 5s), "no block");
      std::thread waiter;
      std::atomic<bool> returned{false};
      if (c.waiter != waiter_state::none) {
        const auto wait_fill_count = entry_point<int32_t (*)(int32_t, uint32_t)>("wait_fill_count");
        std::atomic<pid_t> waiter_id{0};
        waiter = std::thread([wait_fill_count, &waiter_id, &returned] {
          waiter_id = static_cast<pid_t>(syscall(SYS_gettid));
          (void)wait_fill_count(1, SINEBLOCKS_WAIT_FOREVER);
          returned = true;
        });
        child_check(wait_until([&] { return waiter_id != 0 && thread_sleeps(waiter_id); }, 30s),
                    "the waiter did not wait");
      }
      if (c.waiter == waiter_state::held_inside || c.waiter == waiter_state::never_leaves) {
        // Asleep in the wait, so that the handler runs inside it.
        pthread_kill(waiter.native_handle(), SIGUSR1);
        child_check(wait_until([] { return held_waiter::inside.load(); }, 30s),
                    "its handler did not run");
        // The run ends and the waiter is woken, yet it stays registered in its handler: what the
        // teardown finds when a waiter has not yet run since. No worker is left to join then.
        lib->stop();
      }
      held_waiter::sleeps_before = sleeps_of_this_thread();
      held_waiter::unloading = true;
      const auto start = clock::now();
      lib.reset(); // dlclose; unless stopped above, the teardown stops the sleeping worker itself
      const auto end = clock::now();
      held_waiter::unloaded = true;
      const std::chrono::duration<double, std::milli> took = end - start;
      best.unload_ms = best.unload_ms < 0 ? took.count() : std::min(best.unload_ms, took.count());
      if (c.waiter == waiter_state::never_leaves) {
        waiter.detach(); // still in its handler, over unmapped code: _exit ends it
      } else if (waiter.joinable()) {
        // A held waiter still in its handler would show that the teardown never slept.
        child_check(wait_until([&] { return returned.load(); }, 5s),
                    "the unload never slept with the waiter inside");
        waiter.join();
      }
      if (c.waiter == waiter_state::held_inside) {
        // The same clock: steady_clock is CLOCK_MONOTONIC.
        const std::chrono::duration<double, std::milli> after_leaving =
            end.time_since_epoch() - std::chrono::nanoseconds(held_waiter::left_ns.load());
        best.after_leaving_ms = best.after_leaving_ms < 0
                                    ? after_leaving.count()
                                    : std::min(best.after_leaving_ms, after_leaving.count());
      }
    }
  });
  const quickest measured = best;
  munmap(page, sizeof(quickest));
  if (WIFSIGNALED(result.wait_status)) {
    ADD_FAILURE() << (WTERMSIG(result.wait_status) == SIGALRM
                          ? "the unload was still waiting after 30 s"
                          : "the child crashed, signal " +
                                std::to_string(WTERMSIG(result.wait_status)));
  } else {
    EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
  }
  ASSERT_GE(measured.unload_ms, 0) << "no unload returned";
  std::printf("quickest unload %.3f ms\n", measured.unload_ms);
  EXPECT_GE(measured.unload_ms, c.at_least.count()) << "ms: shorter than the teardown must wait";
  EXPECT_LE(measured.unload_ms, c.at_most.count()) << "ms: longer than the teardown may wait";
  if (c.waiter == waiter_state::held_inside) {
    // The margin is counted from when the teardown sees `waiters` at 0, after the handler's return.
    std::printf("quickest after the waiter's return %.3f ms\n", measured.after_leaving_ms);
    EXPECT_GE(measured.after_leaving_ms, WAITERS_EXIT_MARGIN.count())
        << "ms: the unload went on before the margin after the waiter left";
  }
}

INSTANTIATE_TEST_SUITE_P(
    waiters, unload_time,
    ::testing::Values(
        // Nothing to wait for: no margin either. Well under it for the quickest of a few, on a
        // loaded machine too.
        unload_case{waiter_state::none, 5, 0ms, WAITERS_EXIT_MARGIN / 2},
        // Waiters that leave at once: the margin after them, and not the bound. Woken by the
        // unload's stop, the waiter may leave while the worker is joined; it is owed the margin
        // all the same.
        unload_case{waiter_state::woken, 3, WAITERS_EXIT_MARGIN, WAITERS_LEAVING_BOUND / 2},
        unload_case{waiter_state::held_inside, 3, WAITERS_EXIT_MARGIN, WAITERS_LEAVING_BOUND / 2},
        // A waiter that never leaves holds the unload up for the bound, not for ever.
        unload_case{waiter_state::never_leaves, 1, WAITERS_LEAVING_BOUND,
                    3 * WAITERS_LEAVING_BOUND}),
    [](const auto &info) {
      return std::string(WAITER_NAMES[static_cast<int>(info.param.waiter)]);
    });

TEST_F(teardown, process_exit_during_a_long_sleep_ends_at_once) {
  const auto result = run_in_child([] {
    static sineblocks::library child_lib(LIBRARY); // left open: exit runs the teardown
    child_lib.start(60000, 0);
    child_check(wait_until([&] { return child_lib.fill_count() == 1; }, 5s), "no block");
    std::exit(0);
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
  EXPECT_LE(result.lifetime, 20s) << "exit waited for the 60 s sleep";
}

} // namespace
