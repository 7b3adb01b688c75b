// The one process-wide producer: the shared record, the flag that keeps the worker going, and the
// worker thread itself.
#pragma once

#include "sineblocks.h"

#include <atomic>
#include <thread>

namespace sineblocks {

struct producer {
  buffer_blocks buffer{}; // first member; hosts hold its address for the library's whole life
  std::atomic<bool> running{true};
  std::thread worker; // used only by debuter, terminer and the teardown, which never overlap

  producer() = default;
  producer(const producer &) = delete;
  producer &operator=(const producer &) = delete;

  // The teardown: the runtime runs it at dlclose and at process exit.
  ~producer();

  // Clears `running` and waits for the worker, if there is one, to return.
  void stop();

private:
  void join_worker();
};

// Creates the producer, all of the record zero, on first use; thread-safe.
producer &instance();

} // namespace sineblocks
