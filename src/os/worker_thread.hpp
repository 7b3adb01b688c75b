// Making the worker's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace sineblocks {

// The worker's routine, given the period and the run's origin on the library's clock.
using worker_routine = void (*)(std::chrono::nanoseconds period, int64_t origin_ns);

// Starts a thread that runs `routine` with the period. It is named "sineblocks", so that it shows
// by name in top -H and in debuggers, and it runs with every asynchronous signal blocked, so that
// a host's signal handlers never run on it. Throws what std::thread throws when no thread can be
// made.
std::thread start_worker_thread(worker_routine routine, std::chrono::nanoseconds period,
                                int64_t origin_ns);

} // namespace sineblocks
