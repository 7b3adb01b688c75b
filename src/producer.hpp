// The one process-wide producer: the shared record, the flag that keeps the worker going, the
// worker thread itself, and what host threads waiting for blocks or copying them need to know.
#pragma once

#include "fork_guard.hpp"
#include "os/module_pin.hpp"
#include "os/running_flag.hpp"
#include "protocol/publication_word.hpp"
#include "sineblocks.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace sineblocks {

struct producer {
  buffer_blocks buffer{}; // first member; hosts hold its address for the library's whole life
  running_flag running;
  std::thread worker; // guarded by `control`
  // Whether a worker runs, for host threads, which must never look at `worker` itself.
  std::atomic<bool> producing{false};
  std::atomic<uint32_t> run{0}; // moves whenever a run ends, so that its waiters return
  // get_steady_origin_ns()'s answer, kept as the header states it there.
  std::atomic<int64_t> steady_origin_ns{-1};
  // The worker's own account of its publications (publication_word.hpp), a plain word behind
  // std::atomic_ref (atomic_access.hpp) as the protocols take it. Aligned for atomic_ref: i686
  // aligns a 64-bit member to 4 only.
  alignas(std::atomic_ref<publication_word>::required_alignment) publication_word publication = 0;
  uint32_t pending_count = 0;   // the count of the publication under way, for a fork child
  uint32_t published_count = 0; // the count of the block published last, for copies
  uint32_t waiters = 0;         // host threads inside wait_fill_count
  uint32_t wakeups = 0;         // what waiters sleep on; see waiting_protocol.hpp
  module_pin pin;               // held while `worker` is joinable; guarded by `control`

  // Starting, stopping and the teardown hold this, so that they may come from any host threads
  // at once: none joins a thread another is joining, none overwrites a joinable thread. The
  // worker and the data path never take it. Held across fork() as well (see before_fork).
  std::mutex control;
  bool torn_down = false; // guarded by `control`: later starts do nothing

  producer() = default;
  producer(const producer &) = delete;
  producer &operator=(const producer &) = delete;

  // What a start came to.
  enum class start_result { failed, started, started_without_realtime };

  // Stops a worker still running, resets the counters and starts a new worker, paced steadily
  // or as debuter paces (pacing.hpp), at real-time priority when asked and granted.
  // Fails after the teardown, and when no thread could be made, which leaves the producer idle
  // (`producing` false) instead of throwing.
  start_result start(std::chrono::nanoseconds period, bool steady, bool realtime) noexcept;

  // terminer: stops the worker, if there is one, and returns once it has ended.
  void stop() noexcept;

  // At dlclose and at process exit: stops the worker, lets the waiters it woke and the forks under
  // way leave the library, and every later call does nothing.
  void tear_down() noexcept;

  // Around fork(), on the forking thread. The control lock is held from before_fork until one of
  // the other two, so that the child never inherits it taken by a thread it does not have.
  void before_fork() noexcept;
  void after_fork_in_parent() noexcept;
  void after_fork_in_child() noexcept;

  // On every entry: a host's own fork handler in the child, which may run before the library's,
  // finds the child's state as it is after the fork.
  void catch_up_after_fork() noexcept;

private:
  // The worker thread's whole life: block after block (run_protocol.hpp) in the pacing the start
  // chose, steady when given the origin of its grid.
  void produce(std::chrono::nanoseconds period, std::optional<int64_t> steady_origin_ns,
               bool realtime) noexcept;
  std::unique_lock<std::mutex> take_control() noexcept;
  void stop_locked(bool restarting = false) noexcept;
  void settle_child(bool unloading) noexcept;
  void await_waiters_leaving(bool had_waiters) noexcept;
  void await_forks_leaving() noexcept;

  struct fork_os {
    using thread_id = std::thread::id;
    static thread_id this_thread() { return std::this_thread::get_id(); }
    static long current_process();
  };
  fork_guard<fork_os> forking;
};

// The producer, made with all of the record zero when the library is loaded. It is never
// destroyed: a host thread that calls in while the process exits finds it torn down, not gone.
producer &instance() noexcept;

} // namespace sineblocks
