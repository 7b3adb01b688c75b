// The one process-wide producer: the shared record, the flag that keeps the worker going, the
// worker thread itself, and what host threads waiting for blocks or copying them need to know.
#pragma once

#include "module_pin.hpp"
#include "running_flag.hpp"
#include "sineblocks.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace sineblocks {

struct producer {
  buffer_blocks buffer{}; // first member; hosts hold its address for the library's whole life
  running_flag running;
  std::thread worker; // guarded by `control`
  // Whether a worker runs, for host threads, which must never look at `worker` itself.
  std::atomic<bool> producing{false};
  std::atomic<uint32_t> run{0}; // moves whenever a run ends, so that its waiters return
  // Plain words behind std::atomic_ref (atomic_access.hpp), as the protocols take them:
  uint32_t publication = 0; // see publication_word.hpp
  uint32_t waiters = 0;     // host threads inside wait_fill_count
  uint32_t wakeups = 0;     // what waiters sleep on; see waiting_protocol.hpp
  module_pin pin;           // held while `worker` is joinable; guarded by `control`

  // Starting, stopping and the teardown hold this, so that they may come from any host threads
  // at once: none joins a thread another is joining, none overwrites a joinable thread. The
  // worker and the data path never take it.
  std::mutex control;
  bool torn_down = false; // guarded by `control`: later starts do nothing

  producer() = default;
  producer(const producer &) = delete;
  producer &operator=(const producer &) = delete;

  // Stops a worker still running, resets the counters and starts a new worker. When no thread
  // can be made, leaves the producer idle (`producing` false) instead of throwing.
  void start(std::chrono::milliseconds period_ms, std::chrono::microseconds period_us) noexcept;

  // terminer: stops the worker, if there is one, and returns once it has ended.
  void stop() noexcept;

  // At dlclose and at process exit: stops the worker, and every later call does nothing.
  void tear_down() noexcept;

  // In the child of a fork, which has no worker: forgets the parent's.
  void forget_worker() noexcept;

private:
  void stop_locked() noexcept;
};

// The producer, created with all of the record zero on first use (thread-safe). It is never
// destroyed: a host thread that calls in while the process exits finds it torn down, not gone.
producer &instance();

} // namespace sineblocks
