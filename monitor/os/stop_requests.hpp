// Ctrl-C, what timeout and service managers send (SIGTERM), and a closed terminal (SIGHUP), where
// the system has them: requests to end the run, and still print the summary.
#pragma once

#include <atomic>

namespace monitor {

// Each request sets `requested`, then calls `on_request` on a thread of the monitor's own, not in
// a signal handler, so that it may stop the library's worker and so end a wait at once. Where no
// such thread can be made, `requested` alone tells, at the end of the wait's slice. A signal that
// the parent set to be ignored (a background job of a non-interactive shell, SIGHUP under nohup)
// stays ignored, as shells expect. Called first, so that even a signal in the first moments ends
// the run this way.
void catch_stop_requests(std::atomic<bool> &requested, void (*on_request)());

} // namespace monitor
