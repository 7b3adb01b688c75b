// How the worker thread sleeps out the rest of a period.
#pragma once

#include <chrono>

namespace sineblocks {

// Called once on the worker thread, before its first block.
void prepare_worker_thread();

// Sleeps at least `duration`, and as little longer as the system allows.
void sleep_relative(std::chrono::nanoseconds duration);

} // namespace sineblocks
