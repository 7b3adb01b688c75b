// Making the worker's thread.
#pragma once

#include <functional>
#include <thread>

namespace sineblocks {

// What the worker thread runs, told whether it runs at real-time priority.
using worker_routine = std::function<void(bool realtime)>;

struct started_worker {
  std::thread thread;
  bool realtime; // whether the system granted the real-time priority asked for
};

// Starts a thread that runs `routine`. It is named "sineblocks", so that it shows by name in
// top -H and in debuggers, and it runs with every asynchronous signal blocked, so that a host's
// signal handlers never run on it. Asked for `realtime`, the thread first raises itself
// (realtime_priority.hpp), and this returns only once it knows whether the system granted it; the
// routine is told the same. Throws what std::thread throws when no thread can be made.
started_worker start_worker_thread(worker_routine routine, bool realtime);

// Each system's part, in worker_thread_<system>.cpp: a thread that names itself, then runs `body`,
// made with every asynchronous signal blocked where the system has them.
std::thread start_named_thread(std::function<void()> body);

} // namespace sineblocks
