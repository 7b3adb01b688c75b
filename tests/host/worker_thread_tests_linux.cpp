// The worker thread as a guest in the host's process: a start that cannot make it leaves the host
// alive and the library idle; once made, it keeps off the host's signals and says its name.
#include "child_process_linux.hpp"
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

TEST_F(host, a_start_that_cannot_make_its_thread_leaves_the_host_alive_and_the_library_idle) {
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

std::atomic<long> handler_thread{0};

extern "C" void note_handler_thread(int) { handler_thread = syscall(SYS_gettid); }

TEST_F(host, the_worker_never_runs_a_host_signal_handler) {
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

TEST_F(host, the_worker_thread_is_named_and_gone_after_the_stop) {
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
