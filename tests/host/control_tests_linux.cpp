// Starting and stopping where only Linux goes: racing an exit, with the waiter starved of its
// processor, and around fork, in the parent, the child and a host's own fork handlers.
#include "child_process_linux.hpp"
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <latch>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

using control_races = host;

// Random starts and stops until `go_on` is cleared, through the entry points themselves: the
// class's start() would rightly complain when another thread's stop got in before it could see
// the worker running. The library must be loaded.
void churn(unsigned seed, const std::atomic<bool> &go_on) {
  static const auto debuter = entry_point<void (*)(uint32_t, uint32_t)>("debuter");
  static const auto terminer = entry_point<void (*)()>("terminer");
  std::minstd_rand random(seed);
  while (go_on.load()) {
    if (random() % 2 == 0) {
      debuter(static_cast<uint32_t>(random() % 3), 0);
    } else {
      terminer();
    }
  }
}

// Churn from `threads` threads for a second, the calling thread among them when `caller_too`.
void churn_on_threads(unsigned threads, bool caller_too) {
  std::atomic<bool> go_on{true};
  std::vector<std::jthread> others;
  for (unsigned t = caller_too ? 1 : 0; t < threads; ++t) {
    others.emplace_back(churn, t + 1, std::cref(go_on));
  }
  std::jthread timer([&go_on] {
    std::this_thread::sleep_for(1s);
    go_on = false;
  });
  if (caller_too) {
    churn(0, go_on);
  }
}

TEST_F(control_races, a_restart_ends_the_waits_of_the_run_before) {
  // All on one processor, the waiter in the idle class: it looks again only once the restart is
  // over and the new run has reached count 1 as well, so only the run it waited in can end it.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  lib->start(30000, 0);
  ASSERT_TRUE(count_reaches(1));
  std::atomic<bool> returned{false};
  std::atomic<pid_t> waiter_thread{0};
  std::jthread waiter([&] {
    const sched_param idle{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
    waiter_thread = static_cast<pid_t>(syscall(SYS_gettid));
    lib->wait(1); // no limit
    returned = true;
  });
  // On a loaded machine an idle-class thread may take long to get that far.
  ASSERT_TRUE(wait_until([&] { return waiter_thread != 0 && thread_sleeps(waiter_thread); }, 30s));
  ASSERT_FALSE(returned.load()) << "the waiter did not wait";
  lib->start(30000, 0); // the new run is at count 1 again at once
  EXPECT_TRUE(wait_until([&] { return returned.load(); }, 10s)) << "the waiter slept on";
  lib->stop();
}

TEST_F(control_races,
       calls_from_many_threads_at_once_and_an_exit_among_them_neither_hang_nor_abort) {
  const auto result = run_in_child([] {
    static sineblocks::library child_lib(LIBRARY); // left open: exit runs the teardown
    churn_on_threads(4, false);
    child_check(threads_named("sineblocks") <= 1, "more than one worker");
    // One thread still starting and stopping while the process exits.
    static std::atomic<bool> forever{true};
    std::thread(churn, 99U, std::cref(forever)).detach();
    std::this_thread::sleep_for(50ms);
    std::exit(0);
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the child crashed or aborted";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
  EXPECT_LE(result.lifetime, 30s);
}

// ThreadSanitizer cannot follow threads made in the child of a multi-threaded fork (it mistakes
// the new worker for the parent's, whose stack glibc hands on), and qemu-user cannot make them at
// all: there a child's own worker is not tried.
#if defined(__SANITIZE_THREAD__) || defined(SINEBLOCKS_TESTS_EMULATED)
constexpr bool CHILD_CAN_MAKE_THREADS = false;
#else
constexpr bool CHILD_CAN_MAKE_THREADS = true;
#endif

// A fork's child, or the child of a child that started its own worker and forked again: no
// worker, a wait and a copy that return at once, a stop with nothing to join, and a worker of its
// own when it starts one.
class forked : public host, public ::testing::WithParamInterface<int> {};

TEST_P(forked, has_no_worker_and_can_start_its_own) {
  const int generations = GetParam();
  if (generations > 1 && !CHILD_CAN_MAKE_THREADS) {
    GTEST_SKIP() << "this leg cannot make threads in a fork's child, so no child forks with one";
  }
  lib->start(5, 0, sineblocks::pacing::steady);
  ASSERT_TRUE(count_reaches(2));
  const std::optional<int64_t> origin = lib->steady_origin_ns();
  const auto result = run_in_child([this, generations, origin] {
    for (int g = 1; g < generations; ++g) {
      lib->start(5, 0);
      child_check(count_reaches(3), "no blocks from the first child's worker");
      const pid_t pid = fork();
      if (pid != 0) {
        const int status = wait_for_child(pid, 25s);
        child_check(WIFEXITED(status), "the grandchild crashed or hung");
        std::exit(WEXITSTATUS(status)); // what failed there, the grandchild said
      }
    }
    const auto start = clock::now();
    child_check(!lib->is_producing(), "producing");
    // The record still holds the parent's steady blocks (a grandchild's, its parent's own run's).
    child_check(generations > 1 || lib->steady_origin_ns() == origin, "the origin");
    // Returns at once because nothing produces; the limit only keeps a broken library from
    // hanging the test.
    const int32_t count = lib->fill_count();
    child_check(lib->wait(count, 60000) == count, "wait");
    std::array<double, BLOCK_SIZE> out{};
    child_check(lib->copy_latest(out).status == sineblocks::copy_status::copied, "copy");
    lib->stop();
    child_check(clock::now() - start <= 20s, "slow");
    if (!CHILD_CAN_MAKE_THREADS) {
      std::exit(0);
    }
    lib->start(5, 0);
    child_check(count_reaches(3), "no blocks from its own worker");
    std::exit(0); // through the teardown, which must not wait for the parent's worker
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
  EXPECT_LE(result.lifetime, 30s);
  const int32_t before = lib->fill_count();
  EXPECT_TRUE(wait_until([&] { return lib->fill_count() > before; }, 10s)) << "the parent stopped";
  EXPECT_TRUE(lib->is_producing());
  lib->stop();
}

INSTANTIATE_TEST_SUITE_P(generations, forked, ::testing::Values(1, 2),
                         [](const auto &info) { return info.param == 1 ? "child" : "grandchild"; });

TEST(fork_in_the_parent, leaves_start_and_stop_from_the_forking_thread_and_others_serialised) {
  const auto result = run_in_child([] {
    alarm(30);                                     // a host hung in a start or stop dies of it
    static sineblocks::library child_lib(LIBRARY); // left open: exit runs the teardown
    child_lib.start(1, 0);
    const pid_t pid = fork();
    if (pid == 0) {
      _exit(0);
    }
    child_check(wait_for_child(pid, 20s) != -1, "the fork's child hung");
    churn_on_threads(2, true); // this thread made the fork
    child_check(threads_named("sineblocks") <= 1, "two workers");
    child_lib.stop();
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the host hung or crashed";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
}

// A host's own fork handlers, registered before the library was loaded, so that its prepare
// handler runs after the library's and its child handler before the library's.
enum class fork_phase { prepare, parent, child };

struct host_fork_handler_case {
  fork_phase phase;
  bool starts; // debuter, or else terminer
};

struct host_handlers {
  static inline host_fork_handler_case c{};
  static inline void (*debuter)(uint32_t, uint32_t) = nullptr;
  static inline void (*terminer)() = nullptr;
  static void call(fork_phase phase) {
    if (phase == c.phase) {
      c.starts ? debuter(5, 0) : terminer();
    }
  }
};

class host_fork_handlers : public ::testing::TestWithParam<host_fork_handler_case> {};

TEST_P(host_fork_handlers, may_call_in_and_act_as_just_before_or_after_the_fork) {
  const host_fork_handler_case c = GetParam();
  if (c.phase == fork_phase::child && c.starts && !CHILD_CAN_MAKE_THREADS) {
    GTEST_SKIP() << "this leg cannot make threads in a fork's child";
  }
  // In a child of the test, so that its handlers stay its own.
  const auto result = run_in_child([c] {
    alarm(30); // a host hung inside fork() dies of it
    host_handlers::c = c;
    pthread_atfork([] { host_handlers::call(fork_phase::prepare); },
                   [] { host_handlers::call(fork_phase::parent); },
                   [] { host_handlers::call(fork_phase::child); });
    sineblocks::library lib(LIBRARY);
    host_handlers::debuter = entry_point<void (*)(uint32_t, uint32_t)>("debuter");
    host_handlers::terminer = entry_point<void (*)()>("terminer");
    lib.start(5, 0);
    child_check(wait_until([&] { return lib.fill_count() >= 1; }, 5s), "no block");
    const pid_t pid = fork();
    if (pid == 0) {
      // A worker here only if the child's own handler started one.
      const bool own = c.phase == fork_phase::child && c.starts;
      child_check(lib.is_producing() == own, "the child's is_producing");
      child_check(!own || wait_until([&] { return lib.fill_count() >= 3; }, 5s),
                  "no blocks from the child's own worker");
      _exit(0);
    }
    const int child = wait_for_child(pid, 20s);
    child_check(child != -1, "the child hung");
    child_check(WIFEXITED(child) && WEXITSTATUS(child) == 0, "the child failed");
    // In the parent the worker runs unless a handler of the parent's side stopped it.
    const bool stopped = c.phase != fork_phase::child && !c.starts;
    child_check(lib.is_producing() == !stopped, "the parent's is_producing");
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the host hung inside fork() or crashed";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
}

INSTANTIATE_TEST_SUITE_P(calls, host_fork_handlers,
                         ::testing::Values(host_fork_handler_case{fork_phase::prepare, false},
                                           host_fork_handler_case{fork_phase::prepare, true},
                                           host_fork_handler_case{fork_phase::parent, false},
                                           host_fork_handler_case{fork_phase::parent, true},
                                           host_fork_handler_case{fork_phase::child, false},
                                           host_fork_handler_case{fork_phase::child, true}),
                         [](const auto &info) {
                           const fork_phase phase = info.param.phase;
                           return std::string(phase == fork_phase::prepare  ? "prepare"
                                              : phase == fork_phase::parent ? "parent"
                                                                            : "child") +
                                  (info.param.starts ? "_debuter" : "_terminer");
                         });

TEST(fork_during_the_first_call, never_leaves_the_child_hanging) {
  // Each round loads the library afresh, makes its first call on one thread while another
  // forks, and lets the child call in too.
#ifdef SINEBLOCKS_TESTS_EMULATED
  constexpr int rounds = 50;
  // An emulated child on loaded cores may wait seconds for the emulator itself.
  constexpr auto child_bound = 30s;
#else
  constexpr int rounds = 200;
  constexpr auto child_bound = 5s;
#endif
  for (int round = 0; round < rounds; ++round) {
    void *const library = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto get_fill_count = entry_point<int32_t (*)()>("get_fill_count");
    std::latch go(2);
    std::jthread first([&] {
      go.arrive_and_wait();
      (void)get_fill_count();
    });
    go.arrive_and_wait();
    // The first call takes microseconds: a delay that grows over the rounds sweeps the fork
    // across it.
    const auto fork_at = clock::now() + std::chrono::nanoseconds(50 * (round % 100));
    while (clock::now() < fork_at) {
    }
    const pid_t pid = fork();
    if (pid == 0) {
      // Straight to the kernel: ThreadSanitizer's exit would count the parent's thread, which the
      // child inherited unjoined, as leaked.
      syscall(SYS_exit_group, get_fill_count() == 0 ? 0 : 3);
    }
    first.join();
    const int child = wait_for_child(pid, child_bound); // it needs microseconds
    ASSERT_NE(child, -1) << "the child hung in round " << round;
    ASSERT_TRUE(WIFEXITED(child) && WEXITSTATUS(child) == 0) << "round " << round;
    dlclose(library);
  }
}

} // namespace
