// The real-time worker as Linux gives it: SCHED_FIFO where the system grants it, at the priority
// RLIMIT_RTPRIO allows when that is lower, read back from the worker thread itself; and a worker
// at normal priority, said so and run as any other, where it refuses.
#include "child_process_linux.hpp"
#include "host_support.hpp"
#include "sineblocks_host.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

// The id of this process's thread named "sineblocks", or 0.
pid_t worker_tid() {
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "sineblocks") {
      return static_cast<pid_t>(std::stol(task.path().filename().string()));
    }
  }
  return 0;
}

// The scheduling policy and priority of that thread.
struct policy {
  int kind = -1;
  int priority = -1;
};

policy worker_policy() {
  const pid_t tid = worker_tid();
  if (tid == 0) {
    return {};
  }
  sched_param parameters{};
  sched_getparam(tid, &parameters);
  return {sched_getscheduler(tid), parameters.sched_priority};
}

// Starts a worker (at `period_ms` and `period_us`, paced `how`, at priority `level`) as a process
// whose RLIMIT_RTPRIO is `limit`, without CAP_SYS_NICE, would
// (tests/stand_ins/refusing_realtime.c), once the previous worker has left /proc, so that
// worker_tid() finds the new one.
sineblocks::start_outcome
start_under_rtprio_limit(sineblocks::library &lib, const char *limit, uint32_t period_ms,
                         uint32_t period_us, sineblocks::pacing how,
                         sineblocks::priority level = sineblocks::priority::realtime) {
  lib.stop();
  EXPECT_TRUE(wait_until([] { return threads_named("sineblocks") == 0; }, 10s));
  setenv("SINEBLOCKS_TEST_RTPRIO_LIMIT", limit, 1);
  const auto outcome = lib.start(period_ms, period_us, how, level);
  unsetenv("SINEBLOCKS_TEST_RTPRIO_LIMIT");
  return outcome;
}

using start_producing_fn = int32_t (*)(uint32_t, uint32_t, uint32_t);

TEST(realtime_worker, runs_sched_fifo_at_a_modest_priority_where_granted) {
  sineblocks::library lib(LIBRARY);
  const auto start_producing = entry_point<start_producing_fn>("start_producing");
  const int32_t started = start_producing(10, 0, SINEBLOCKS_STEADY | SINEBLOCKS_REALTIME);
  if (started == SINEBLOCKS_STARTED_WITHOUT_REALTIME) {
    lib.stop();
    GTEST_SKIP() << "this machine refuses real-time scheduling to this process (no CAP_SYS_NICE "
                    "and no RLIMIT_RTPRIO), so the granted path cannot be seen here";
  }
  ASSERT_EQ(started, SINEBLOCKS_STARTED);
  const policy p = worker_policy();
  EXPECT_EQ(p.kind, SCHED_FIFO);
  EXPECT_GE(p.priority, 1);
  EXPECT_LE(p.priority, 10);
  EXPECT_TRUE(wait_until([&] { return lib.fill_count() >= 3; }, 5s));
  lib.stop();
}

TEST(realtime_worker, where_refused_runs_at_normal_priority_and_says_so) {
  const auto result = run_in_child([] {
    // No real-time priority for an unprivileged process with RLIMIT_RTPRIO 0: as root, become
    // nobody, which drops CAP_SYS_NICE with every other capability.
    const rlimit none{0, 0};
    child_check(setrlimit(RLIMIT_RTPRIO, &none) == 0, "setrlimit");
    child_check(geteuid() != 0 ||
                    (setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                     setresuid(65534, 65534, 65534) == 0),
                "dropping root");
    sineblocks::library lib(LIBRARY);
    const auto start_producing = entry_point<start_producing_fn>("start_producing");
    child_check(start_producing(10, 0, SINEBLOCKS_REALTIME) == SINEBLOCKS_STARTED_WITHOUT_REALTIME,
                "not refused");
    child_check(worker_policy().kind == SCHED_OTHER, "not at normal priority");
    child_check(wait_until([&] { return lib.fill_count() >= 3; }, 5s), "no blocks");
    lib.stop();
  });
  ASSERT_TRUE(WIFEXITED(result.wait_status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
}

TEST(realtime_worker, without_privilege_runs_at_its_rtprio_limit_or_at_10_whichever_is_lower) {
  // An unprivileged process may have SCHED_FIFO up to its RLIMIT_RTPRIO, as a desktop's audio
  // group gives its users: the worker takes the highest it may, and never more than 10.
  sineblocks::library lib(LIBRARY);
  if (lib.start(10, 0, sineblocks::pacing::relative, sineblocks::priority::realtime) !=
      sineblocks::start_outcome::started) {
    lib.stop();
    GTEST_SKIP() << "this machine grants this process no real-time priority at all, so none "
                    "below a limit can be seen";
  }
  for (const auto &[limit, expected] : {std::pair{"3", 3}, std::pair{"50", 10}}) {
    EXPECT_TRUE(start_under_rtprio_limit(lib, limit, 10, 0, sineblocks::pacing::relative) ==
                sineblocks::start_outcome::started)
        << "refused under RLIMIT_RTPRIO " << limit;
    const policy p = worker_policy();
    EXPECT_EQ(p.kind, SCHED_FIFO) << "RLIMIT_RTPRIO " << limit;
    EXPECT_EQ(p.priority, expected) << "RLIMIT_RTPRIO " << limit;
  }
  EXPECT_TRUE(wait_until([&] { return lib.fill_count() >= 3; }, 5s));
  lib.stop();
}

// What the thread `tid` has done so far, by /proc: its processor time, and how often it gave the
// processor up to sleep or wait (its voluntary context switches); none where the kernel keeps no
// account of the time.
struct thread_account {
  std::chrono::nanoseconds on_processor{0};
  long long sleeps = 0;
};

std::optional<thread_account> account_of(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream schedstat(task + "/schedstat");
  long long on_processor = 0;
  if (!(schedstat >> on_processor) || on_processor == 0) {
    return std::nullopt;
  }
  std::ifstream status(task + "/status");
  for (std::string field; status >> field;) {
    long long value = 0;
    if (field == "voluntary_ctxt_switches:" && status >> value) {
      return thread_account{std::chrono::nanoseconds(on_processor), value};
    }
  }
  return std::nullopt;
}

TEST(realtime_worker, once_refused_is_not_held_to_half_the_time) {
  // Only a real-time worker is held to half the time. One the system refused runs at normal
  // priority as any other worker does, and only the scheduler shares the processor with it: at a
  // period shorter than a fill it fills back to back and never sleeps, however little of a loaded
  // processor it gets. Held to half, it would sleep after its fills, at least whenever it had the
  // processor for more than half the time: once per fill on a machine with a core to spare. The
  // bound is a sleep per 5 ms of work, a fill's time many times over even under an emulator.
  sineblocks::library lib(LIBRARY);
  for (const auto how : {sineblocks::pacing::relative, sineblocks::pacing::steady}) {
    for (const auto level : {sineblocks::priority::normal, sineblocks::priority::realtime}) {
      const auto outcome = start_under_rtprio_limit(lib, "0", 0, 1, how, level);
      ASSERT_TRUE(outcome == (level == sineblocks::priority::normal
                                  ? sineblocks::start_outcome::started
                                  : sineblocks::start_outcome::started_without_realtime));
      ASSERT_TRUE(wait_until([&] { return lib.fill_count() >= 2; }, 5s));
      const pid_t tid = worker_tid();
      const auto from = account_of(tid);
      if (!from) {
        lib.stop();
        GTEST_SKIP() << "this kernel keeps no account of a thread's processor time";
      }
      std::this_thread::sleep_for(300ms);
      const auto to = account_of(tid);
      lib.stop();
      ASSERT_TRUE(to);
      const auto worked = to->on_processor - from->on_processor;
      const long long sleeps = to->sleeps - from->sleeps;
      EXPECT_LT(sleeps * 5ms, worked)
          << "pacing " << static_cast<int>(how) << ", flags " << static_cast<int>(level) << ": "
          << sleeps << " sleeps in "
          << std::chrono::duration_cast<std::chrono::milliseconds>(worked).count() << " ms of work";
    }
  }
}

} // namespace
