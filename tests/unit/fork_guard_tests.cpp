// The control lock across fork() on one thread, with the thread and process ids under the test's
// control: which calls take the lock, and when a child is settled.
#include "fork_guard.hpp"

#include <gtest/gtest.h>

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

  fork_guard() {
    fake_os::thread = FORKING_THREAD;
    fake_os::process = 100;
  }
  void settle() { ++settled; }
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
      guard.catch_up([this] { settle(); });
    }
    guard.in_child(control, [this] { settle(); });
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
  guard.catch_up([this] { settle(); });
  EXPECT_EQ(settled, 0) << "the parent is no child";
}

TEST_F(fork_guard, a_child_is_settled_once_whichever_handler_comes_first) {
  for (const bool host_child_calls : {false, true}) {
    settled = 0;
    fork_into_child(200 + host_child_calls, host_child_calls);
    EXPECT_EQ(settled, 1) << "host's child handler calls in: " << host_child_calls;
    EXPECT_EQ(control.held, 0);
    EXPECT_FALSE(caller_holds(FORKING_THREAD));
    guard.catch_up([this] { settle(); });
    EXPECT_EQ(settled, 1) << "settled again after the fork";
  }
}

TEST_F(fork_guard, a_grandchild_is_settled_as_its_parent_was) {
  fork_into_child(200);
  fork_into_child(300); // the child starts its own worker and forks again
  EXPECT_EQ(settled, 2) << "the grandchild kept its parent's settling";
  EXPECT_EQ(control.held, 0);
}

} // namespace
