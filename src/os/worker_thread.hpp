// Making the worker's thread.
#pragma once

#include <functional>
#include <thread>

namespace sineblocks {

// What the worker thread runs, told whether it runs at real-time priority.
using worker_routine = std::function<void(bool granted)>;

// Starts a thread that runs `routine`. It is named "sineblocks", so that it shows by name in
// top -H and in debuggers, and it runs with every asynchronous signal blocked, so that a host's
// signal handlers never run on it. Asked for `realtime`, the thread first raises itself
// (realtime_priority.hpp), and this returns only once it knows whether the system granted it
// (`granted`; the routine is told the same). Throws what std::thread throws when no thread can
// be made.
std::thread start_worker_thread(worker_routine routine, bool realtime, bool &granted);

} // namespace sineblocks
