// Keeping the producer right across fork().
//
// The child of a fork has only the thread that called fork: no worker, whatever the parent had.
// The handlers hold the control lock across the fork, so that the child never inherits it taken,
// and in the child forget the parent's worker, so that nothing there waits for it: is_producing()
// is 0, wait_fill_count returns, terminer and exit do not join, debuter starts a fresh worker.
#pragma once

namespace sineblocks {

struct producer;

// Once, when the producer is created. (Windows has no fork.)
void install_fork_handlers(producer &p);

#ifdef _WIN32
inline void install_fork_handlers(producer &) {}
#endif

} // namespace sineblocks
