#include "worker_thread.hpp"

#include "realtime_priority.hpp"

#include <future>
#include <memory>
#include <utility>

namespace sineblocks {

started_worker start_worker_thread(worker_routine routine, bool realtime) {
  if (!realtime) { // and the start does not wait for the thread to run
    return {start_named_thread([routine = std::move(routine)] { routine(false); }), false};
  }
  // The outcome must be known on the worker itself (a Windows task is registered by the thread it
  // is for), and the start waits for it. A promise, not a flag on this stack: its shared state
  // outlives whichever side lets go of it first. Held by a shared pointer, since the thread's body
  // is a std::function, which must be copyable.
  auto raised = std::make_shared<std::promise<bool>>();
  std::future<bool> outcome = raised->get_future();
  std::thread thread = start_named_thread([routine = std::move(routine), raised] {
    const bool up = raise_to_realtime();
    raised->set_value(up);
    routine(up);
    if (up) {
      end_realtime();
    }
  });
  const bool granted = outcome.get();
  return {std::move(thread), granted};
}

} // namespace sineblocks
