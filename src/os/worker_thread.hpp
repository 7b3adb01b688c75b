// Making the worker's thread.
#pragma once

#include <chrono>
#include <thread>

namespace sineblocks {

// Starts a thread that runs produce_blocks with the period. It is named "sineblocks", so that it
// shows by name in top -H and in debuggers, and it runs with every asynchronous signal blocked,
// so that a host's signal handlers never run on it. Throws what std::thread throws when no thread
// can be made.
std::thread start_worker_thread(std::chrono::milliseconds period_ms,
                                std::chrono::microseconds period_us);

} // namespace sineblocks
