// The receiver's priority under --realtime: just below the library's real-time worker, so that a
// load beside the monitor cannot make it miss blocks, and it never holds up the worker.
#pragma once

#include <optional>
#include <string>

namespace monitor {

// Raises the calling thread just below the worker, which start_producing has raised already;
// returns the priority's name for the summary, or none when the system refused, or when the
// worker has no real-time priority to be below.
//   Linux: SCHED_FIFO at one less than the worker's, whatever the system granted it (sineblocks.h
//   at SINEBLOCKS_REALTIME), read from the thread named "sineblocks".
//   Windows: THREAD_PRIORITY_HIGHEST, below the worker's "Pro Audio" task or
//   THREAD_PRIORITY_TIME_CRITICAL.
std::optional<std::string> raise_receiver_below_worker();

// Back to normal priority, for what follows the run (the plot, the summary).
void lower_receiver();

// The summary's line for a real-time worker the system refused: how to get one.
extern const char *const REALTIME_REFUSED;

} // namespace monitor
