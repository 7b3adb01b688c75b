// The one process-wide producer: the shared record, the flag that keeps the worker going, the
// worker thread itself, and what host threads waiting for blocks or copying them need to know.
#pragma once

#include "module_pin.hpp"
#include "sineblocks.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace sineblocks {

struct producer {
  buffer_blocks buffer{}; // first member; hosts hold its address for the library's whole life
  std::atomic<bool> running{true};
  std::thread worker; // used only by debuter, terminer and the teardown, which never overlap
  // Whether a worker runs, for host threads, which must never look at `worker` itself.
  std::atomic<bool> producing{false};
  std::atomic<uint32_t> waiters{0};     // host threads inside wait_fill_count
  std::atomic<uint32_t> publication{0}; // see publication_word.hpp
  module_pin pin;                       // held while `worker` is joinable

  producer() = default;
  producer(const producer &) = delete;
  producer &operator=(const producer &) = delete;

  // The teardown: the runtime runs it at dlclose and at process exit.
  ~producer();

  // Stops a worker still running, resets the counters and starts a new worker. When no thread
  // can be made, leaves the producer idle (`producing` false) instead of throwing.
  void start(std::chrono::milliseconds period_ms, std::chrono::microseconds period_us) noexcept;

  // Clears `running`, releases the waiters and waits for the worker, if there is one, to return.
  void stop() noexcept;

private:
  void join_worker() noexcept;
};

// Creates the producer, all of the record zero, on first use; thread-safe.
producer &instance();

} // namespace sineblocks
