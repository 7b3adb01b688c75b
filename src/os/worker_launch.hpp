// What both systems' start_worker_thread share: the thread that prepares itself (`prepare`: its
// name, and whatever else the system wants of it), raises itself when asked, reports that, and
// runs the routine.
#pragma once

#include "realtime_priority.hpp"
#include "worker_thread.hpp"

#include <future>
#include <thread>

namespace sineblocks {

template <class Prepare>
std::thread launch_worker(Prepare prepare, worker_routine routine, bool realtime, bool &granted) {
  if (!realtime) {
    granted = false; // and the start does not wait for the thread to run
    return std::thread([=] {
      prepare();
      routine(false);
    });
  }
  // The outcome must be known on the worker itself (a Windows task is registered by the thread it
  // is for), and the start waits for it. A promise, not a flag on this stack: its shared state
  // outlives whichever side lets go of it first.
  std::promise<bool> raised;
  std::future<bool> outcome = raised.get_future();
  std::thread thread([=, raised = std::move(raised)]() mutable {
    prepare();
    const bool up = raise_to_realtime();
    raised.set_value(up);
    routine(up);
    if (up) {
      end_realtime();
    }
  });
  granted = outcome.get();
  return thread;
}

} // namespace sineblocks
