// The control lock across fork() and the unload's gate on one thread, with the thread and process
// ids under the test's control: which calls take the lock, when a child is settled, and when it
// finds the library torn down.
#include "fork_guard.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct fake_os {
  using thread_id = int; // 0: no thread
  static inline int thread = 1;
  static inline long process = 100;
  static thread_id this_thread() { return thread; }
  static long current_process() { return process; }
};

struct counting_lock {
  int held = 0;
  void lock() { ++held; }
  void unlock() { --held; }
};

constexpr int FORKING_THREAD = 1;
constexpr int OTHER_THREAD = 2;

struct fork_guard : ::testing::Test {
  sineblocks::fork_guard<fake_os> guard;
  counting_lock control;
  int settled = 0;
  bool settled_torn_down = false;

  fork_guard() {
    fake_os::thread = FORKING_THREAD;
    fake_os::process = 100;
  }
  void settle(bool torn_down) {
    ++settled;
    settled_torn_down = torn_down;
  }
  auto settler() {
    return [this](bool torn_down) { settle(torn_down); };
  }
  bool caller_holds(int thread) {
    fake_os::thread = thread;
    const bool held = guard.held_by_caller();
    fake_os::thread = FORKING_THREAD;
    return held;
  }
  // fork() with the library's handlers; `host_child_calls` is a host's child handler that runs
  // before the library's and calls in.
  void fork_into_child(long child, bool host_child_calls = false) {
    guard.before_fork(control);
    fake_os::process = child;
    if (host_child_calls) {
      guard.catch_up(control, settler());
    }
    guard.in_child(control, settler());
  }
};

TEST_F(fork_guard, only_the_forking_thread_acts_as_the_holder_and_only_during_the_fork) {
  EXPECT_FALSE(caller_holds(FORKING_THREAD)) << "before the fork";
  guard.before_fork(control);
  EXPECT_EQ(control.held, 1);
  EXPECT_TRUE(caller_holds(FORKING_THREAD)) << "a host's prepare or parent handler";
  EXPECT_FALSE(caller_holds(OTHER_THREAD));
  guard.in_parent(control);
  EXPECT_EQ(control.held, 0);
  EXPECT_FALSE(caller_holds(FORKING_THREAD)) << "the parent's later calls must lock";
  guard.catch_up(control, settler());
  EXPECT_EQ(settled, 0) << "the parent is no child";
}

TEST_F(fork_guard, a_child_is_settled_once_whichever_handler_comes_first) {
  for (const bool host_child_calls : {false, true}) {
    settled = 0;
    fork_into_child(200 + host_child_calls, host_child_calls);
    EXPECT_EQ(settled, 1) << "host's child handler calls in: " << host_child_calls;
    EXPECT_EQ(control.held, 0);
    EXPECT_FALSE(caller_holds(FORKING_THREAD));
    guard.catch_up(control, settler());
    EXPECT_EQ(settled, 1) << "settled again after the fork";
  }
}

TEST_F(fork_guard, a_grandchild_is_settled_as_its_parent_was) {
  fork_into_child(200);
  fork_into_child(300); // the child starts its own worker and forks again
  EXPECT_EQ(settled, 2) << "the grandchild kept its parent's settling";
  EXPECT_EQ(control.held, 0);
}

TEST_F(fork_guard, a_fork_let_in_before_the_unload_keeps_the_teardown_waiting_until_it_has_left) {
  guard.before_fork(control);
  guard.close_gate();
  EXPECT_TRUE(guard.forks_inside()) << "the teardown would unmap under the fork's handlers";
  guard.in_parent(control);
  EXPECT_EQ(control.held, 0);
  EXPECT_FALSE(guard.forks_inside());
  guard.catch_up(control, settler());
  EXPECT_EQ(settled, 0) << "the unloading parent is no child";
}

TEST_F(fork_guard, a_fork_after_the_gate_closed_takes_no_lock_but_keeps_the_teardown_waiting) {
  guard.close_gate();
  control.held = 1; // the teardown's
  guard.before_fork(control);
  EXPECT_EQ(control.held, 1) << "the fork waited for the teardown's lock";
  EXPECT_FALSE(guard.held_by_caller());
  EXPECT_TRUE(guard.forks_inside()) << "the teardown would unmap before glibc calls in_parent";
  guard.in_parent(control);
  EXPECT_EQ(control.held, 1) << "the fork released the teardown's lock";
  EXPECT_FALSE(guard.forks_inside());
}

// A child forked once the unload had begun finds the library torn down, settled once whichever
// handler comes first, with the lock free; so does one forked while its fork was let in just
// before, whose parent's teardown waits for it.
struct unloading_fork_case {
  const char *name;
  bool let_in_before_the_gate_closed;
  bool host_child_calls;
};

class fork_guard_unloading : public fork_guard,
                             public ::testing::WithParamInterface<unloading_fork_case> {};

TEST_P(fork_guard_unloading, its_child_finds_the_library_torn_down_and_settled_once) {
  const unloading_fork_case c = GetParam();
  if (c.let_in_before_the_gate_closed) {
    guard.before_fork(control);
    guard.close_gate();
  } else {
    guard.close_gate();
    control.held = 1; // the teardown's, on a thread the child will not have
    guard.before_fork(control);
  }
  fake_os::process = 200;
  if (c.host_child_calls) {
    guard.catch_up(control, settler());
    EXPECT_EQ(settled, 1) << "the host's handler would call into the parent's state";
  }
  guard.in_child(control, settler());
  guard.catch_up(control, settler()); // a later call in the child
  EXPECT_EQ(settled, 1);
  EXPECT_TRUE(settled_torn_down) << "the child can start a worker the unload will not stop";
  EXPECT_EQ(control.held, 0) << "the child's calls would wait for a thread it does not have";
  EXPECT_FALSE(guard.forks_inside()) << "the child's own unload would wait for the parent's forks";
}

INSTANTIATE_TEST_SUITE_P(
    forks, fork_guard_unloading,
    ::testing::Values(unloading_fork_case{"after_the_gate_closed", false, false},
                      unloading_fork_case{"after_the_gate_closed_host_child_first", false, true},
                      unloading_fork_case{"let_in_before", true, false},
                      unloading_fork_case{"let_in_before_host_child_first", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(fork_guard, a_child_forked_before_any_unload_is_not_torn_down) {
  fork_into_child(200);
  EXPECT_EQ(settled, 1);
  EXPECT_FALSE(settled_torn_down);
}

} // namespace
