// The worker thread as a guest in the host's process: a start that cannot make it leaves the host
// alive, the library idle and no origin; a steady run is dated by its start, however late its
// thread comes to run; once made, it keeps off the host's signals and says its name.
#include "child_process_linux.hpp"
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

using namespace host_support;
using namespace std::chrono_literals;
using sineblocks::pacing;

namespace {

using worker_thread = host;

TEST_F(worker_thread,
       a_start_that_cannot_make_its_thread_leaves_the_host_alive_and_the_library_idle) {
  const auto result = run_in_child([this] {
    setenv("SINEBLOCKS_TEST_FAIL_THREADS", "1", 1);
    const auto debuter = entry_point<void (*)(uint32_t, uint32_t)>("debuter");
    debuter(10, 0); // the C entry point: returns, no exception
    const auto start_producing =
        entry_point<int32_t (*)(uint32_t, uint32_t, uint32_t)>("start_producing");
    child_check(!lib->is_producing() && start_producing(10, 0, 0) == SINEBLOCKS_START_FAILED &&
                    !lib->is_producing(),
                "producing or not START_FAILED");
    try {
      lib->start(10, 0);
      child_check(false, "no exception from the class");
    } catch (const std::system_error &error) {
      child_check(error.code() == std::errc::resource_unavailable_try_again, "wrong error");
    }
    const auto start = clock::now();
    const int32_t count = lib->wait(0); // no limit: must return because nothing produces
    lib->stop();
    child_check(count == 0 && clock::now() - start <= 20s, "wait blocked");
    unsetenv("SINEBLOCKS_TEST_FAIL_THREADS");
    lib->start(10, 0);
    const bool works = lib->is_producing() && count_reaches(2);
    lib->stop();
    child_check(works && !lib->is_producing(), "the next start failed");
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the host died";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
}

TEST_F(worker_thread, a_steady_start_that_cannot_make_its_thread_leaves_no_origin_and_no_block) {
  const auto start_producing =
      entry_point<int32_t (*)(uint32_t, uint32_t, uint32_t)>("start_producing");
  lib->start(10, 0, pacing::steady);
  ASSERT_TRUE(count_reaches(1));
  lib->stop();
  ASSERT_TRUE(lib->steady_origin_ns()) << "a stop took the origin away";
  std::array<double, BLOCK_SIZE> block{};
  ASSERT_EQ(lib->copy_latest(block).status, sineblocks::copy_status::copied);
  setenv("SINEBLOCKS_TEST_FAIL_THREADS", "1", 1);
  for (const uint32_t flags : {SINEBLOCKS_STEADY, SINEBLOCKS_STEADY | SINEBLOCKS_REALTIME}) {
    EXPECT_EQ(start_producing(10, 0, flags), SINEBLOCKS_START_FAILED) << "flags " << flags;
    // The record holds no block of that run, nor any more of the run before it.
    EXPECT_FALSE(lib->steady_origin_ns()) << "flags " << flags;
    EXPECT_EQ(lib->fill_count(), 0) << "flags " << flags;
    EXPECT_EQ(lib->copy_latest(block).status, sineblocks::copy_status::no_block)
        << "flags " << flags;
  }
  unsetenv("SINEBLOCKS_TEST_FAIL_THREADS");
}

TEST_F(worker_thread, a_steady_run_is_dated_by_its_start_even_when_its_thread_runs_late) {
  // The system may let a new thread run long after the start returned. The origin is the start's
  // all the same, set when it returns, and the worker, once it runs, serves the grid the origin
  // lays down: its first block is the newest then due (or the one before it), not block 1.
  constexpr int64_t period_ns = 100'000'000;
  setenv("SINEBLOCKS_TEST_HOLD_THREADS_MS", "300", 1);
  const int64_t before = sineblocks::monotonic_ns();
  lib->start(100, 0, pacing::steady);
  const int64_t after = sineblocks::monotonic_ns();
  unsetenv("SINEBLOCKS_TEST_HOLD_THREADS_MS");
  const std::optional<int64_t> origin = lib->steady_origin_ns();
  ASSERT_TRUE(origin) << "not set when the start returned";
  EXPECT_GE(*origin, before);
  EXPECT_LE(*origin, after) << "dated after the start returned";
  const int32_t first = lib->wait(0, 10'000);
  const int64_t seen = sineblocks::monotonic_ns();
  lib->stop();
  EXPECT_EQ(lib->steady_origin_ns(), origin) << "another origin once the worker ran";
  EXPECT_GE(first, 3) << "the worker began 300 ms, three periods, after the origin";
  EXPECT_LE(*origin + (first - 1) * period_ns, seen)
      << "block " << first << " came before it was due";
}

std::atomic<long> handler_thread{0};

extern "C" void note_handler_thread(int) { handler_thread = syscall(SYS_gettid); }

TEST_F(worker_thread, never_runs_a_host_signal_handler) {
  struct sigaction action {};
  action.sa_handler = note_handler_thread;
  ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
  lib->start(1, 0);
  ASSERT_TRUE(count_reaches(2));
  // Blocked here only now, after the worker exists: the kernel hands a process-directed signal to
  // any thread that does not block it, and only the worker's own mask can keep it away.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);
  ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(handler_thread.load(), 0) << "the handler ran on another thread";
  ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr), 0); // still pending: delivered here
  EXPECT_EQ(handler_thread.load(), syscall(SYS_gettid));
  lib->stop();
}

TEST_F(worker_thread, is_named_and_gone_after_the_stop) {
  EXPECT_EQ(threads_named("sineblocks"), 0);
  lib->start(5, 0);
  ASSERT_TRUE(count_reaches(1));
  EXPECT_EQ(threads_named("sineblocks"), 1);
  lib->stop();
  // The join returns as the thread exits; its entry in /proc can linger a moment longer (under
  // qemu-user, noticeably).
  EXPECT_TRUE(wait_until([] { return threads_named("sineblocks") == 0; }, 10s));
}

} // namespace
