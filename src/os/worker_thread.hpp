// Making the worker's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace sineblocks {

// What a worker's run is given.
struct run_parameters {
  std::chrono::nanoseconds period;
  int64_t origin_ns; // block 1's due time on the library's clock (monotonic_clock.hpp)
  bool realtime;     // whether the worker runs at real-time priority (realtime_priority.hpp)
};

using worker_routine = std::function<void(const run_parameters &)>;

// Starts a thread that runs `routine`. It is named "sineblocks", so that it shows by name in
// top -H and in debuggers, and it runs with every asynchronous signal blocked, so that a host's
// signal handlers never run on it. Asked for `realtime`, the thread first raises itself, and this
// returns only once it knows whether the system granted it (`granted`; the routine is told the
// same). Throws what std::thread throws when no thread can be made.
std::thread start_worker_thread(worker_routine routine, std::chrono::nanoseconds period,
                                int64_t origin_ns, bool realtime, bool &granted);

} // namespace sineblocks
