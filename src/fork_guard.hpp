// The control lock across fork(), and the unload's gate, written once against a policy `Os` (the
// thread and process ids; fork_os in producer.cpp, a test's own ids in the unit tests), so that
// every step can be driven on one thread.
//
// The lock is taken before the fork and released after it in both processes, so that the child
// never inherits it taken by a thread it does not have. While it is held for the fork, the forking
// thread is marked: a host's own fork handler on that thread calls in as the holder (locking again
// would hang it), and only there. The child is settled once per fork, by the library's child
// handler or by the first call of a host's child handler that runs before it, whichever comes
// first; a grandchild is settled again, because each prepare arms it anew.
//
// glibc runs fork handlers outside its own lock, so an unload can unregister them and unmap the
// library while another thread is inside one. The teardown therefore closes a gate before it takes
// the lock, and its last step waits until no fork is inside the handlers. A fork that finds the
// gate closed takes no lock, so no fork handler ever waits for a lock the teardown holds; it is
// counted all the same, since glibc still calls its parent handler after the fork. Its child finds
// the library torn down, the lock made anew (the teardown's thread may hold it in the parent, and
// the child has no such thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

namespace sineblocks {

template <class Os> class fork_guard {
public:
  using thread_id = typename Os::thread_id;

  // Whether the calling thread holds the lock for a fork it is making.
  bool held_by_caller() const {
    return forking_thread_.load(std::memory_order_relaxed) == Os::this_thread();
  }

  template <class Lock> void before_fork(Lock &control) {
    if ((gate_.fetch_add(1, std::memory_order_acquire) & CLOSED) != 0) {
      return; // the unload has begun: this fork must not wait for its lock
    }
    control.lock();
    forking_process_ = Os::current_process();
    child_settled_ = false;
    // Written only by the forking thread, so that only it can find its own id here.
    forking_thread_.store(Os::this_thread(), std::memory_order_relaxed);
  }

  template <class Lock> void in_parent(Lock &control) {
    if (held_by_caller()) { // else its prepare found the gate closed and took no lock
      forking_thread_.store(thread_id(), std::memory_order_relaxed);
      control.unlock();
    }
    // Last: once the count is down, the teardown may unmap the library.
    gate_.fetch_sub(1, std::memory_order_release);
  }

  // `settle(torn_down)` settles the child; torn_down: the unload had begun when it was forked.
  template <class Lock, class Settle> void in_child(Lock &control, Settle &&settle) {
    if (held_by_caller()) {
      settle_once(settle);
      forking_thread_.store(thread_id(), std::memory_order_relaxed);
      control.unlock();
    } else {
      settle_torn_down(control, settle); // its prepare found the gate closed
    }
    // The other forks counted in the parent have no thread here: the child's own teardown must
    // not wait for them.
    gate_.fetch_and(CLOSED, std::memory_order_relaxed);
  }

  // On every entry: a host's child handler that runs before the library's finds the child settled.
  template <class Lock, class Settle> void catch_up(Lock &control, Settle &&settle) {
    if (held_by_caller() && Os::current_process() != forking_process_) {
      settle_once(settle);
    } else if (gate_closed()) {
      settle_torn_down(control, settle);
    }
  }

  // The teardown's first step: no fork handler takes the lock from here on.
  void close_gate() {
    closing_process_ = Os::current_process(); // published by the fetch_or
    gate_.fetch_or(CLOSED, std::memory_order_acq_rel);
  }

  // Whether a fork is inside the handlers, perhaps waiting for the lock; the teardown may not let
  // the library be unmapped until none is.
  bool forks_inside() const { return (gate_.load(std::memory_order_acquire) & ~CLOSED) != 0; }

private:
  static constexpr uint32_t CLOSED = uint32_t{1} << 31; // the rest counts the forks inside

  bool gate_closed() const { return (gate_.load(std::memory_order_acquire) & CLOSED) != 0; }

  template <class Settle> void settle_once(Settle &settle) {
    if (!child_settled_) {
      child_settled_ = true;
      const bool torn_down = gate_closed();
      if (torn_down) {
        closing_process_ = Os::current_process(); // so that catch_up settles it no more
      }
      settle(torn_down);
    }
  }

  // In a child forked past the closed gate; once per process, which closing_process_ marks.
  template <class Lock, class Settle> void settle_torn_down(Lock &control, Settle &settle) {
    if (closing_process_ == Os::current_process()) {
      return; // the parent itself, or a child settled already
    }
    closing_process_ = Os::current_process();
    new (&control) Lock();
    settle(true);
  }

  std::atomic<thread_id> forking_thread_{};
  std::atomic<uint32_t> gate_{0};
  long forking_process_ = 0;
  long closing_process_ = 0; // written before the gate closes, read only once it is seen closed
  bool child_settled_ = false;
};

} // namespace sineblocks
