// The real-time worker as Linux gives it: SCHED_FIFO where the system grants it, read back from
// the worker thread itself, and a worker at normal priority, said so, where it refuses.
#include "child_process_linux.hpp"
#include "host_support.hpp"
#include "sineblocks_host.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

// The scheduling policy and priority of this process's thread named "sineblocks".
struct policy {
  int kind = -1;
  int priority = -1;
};

policy worker_policy() {
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "sineblocks") {
      const auto tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
      sched_param parameters{};
      sched_getparam(tid, &parameters);
      return {sched_getscheduler(tid), parameters.sched_priority};
    }
  }
  return {};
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

} // namespace
