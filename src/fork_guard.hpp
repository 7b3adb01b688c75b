// The control lock across fork(), written once against a policy `Os` (the thread and process ids;
// fork_os in producer.cpp, a test's own ids in the unit tests), so that every step can be driven
// on one thread.
//
// The lock is taken before the fork and released after it in both processes, so that the child
// never inherits it taken by a thread it does not have. While it is held for the fork, the forking
// thread is marked: a host's own fork handler on that thread calls in as the holder (locking again
// would hang it), and only there. The child is settled once per fork, by the library's child
// handler or by the first call of a host's child handler that runs before it, whichever comes
// first; a grandchild is settled again, because each prepare arms it anew.
#pragma once

#include <atomic>

namespace sineblocks {

template <class Os> class fork_guard {
public:
  using thread_id = typename Os::thread_id;

  // Whether the calling thread holds the lock for a fork it is making.
  bool held_by_caller() const {
    return forking_thread_.load(std::memory_order_relaxed) == Os::this_thread();
  }

  template <class Lock> void before_fork(Lock &control) {
    control.lock();
    forking_process_ = Os::current_process();
    child_settled_ = false;
    // Written only by the forking thread, so that only it can find its own id here.
    forking_thread_.store(Os::this_thread(), std::memory_order_relaxed);
  }

  template <class Lock> void in_parent(Lock &control) {
    forking_thread_.store(thread_id(), std::memory_order_relaxed);
    control.unlock();
  }

  template <class Lock, class Settle> void in_child(Lock &control, Settle &&settle) {
    settle_once(settle);
    forking_thread_.store(thread_id(), std::memory_order_relaxed);
    control.unlock();
  }

  // On every entry: a host's child handler that runs before the library's finds the child settled.
  template <class Settle> void catch_up(Settle &&settle) {
    if (held_by_caller() && Os::current_process() != forking_process_) {
      settle_once(settle);
    }
  }

private:
  template <class Settle> void settle_once(Settle &settle) {
    if (!child_settled_) {
      child_settled_ = true;
      settle();
    }
  }

  std::atomic<thread_id> forking_thread_{};
  long forking_process_ = 0;
  bool child_settled_ = false;
};

} // namespace sineblocks
