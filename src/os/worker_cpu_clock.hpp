// The worker's own processor time, which a real-time worker's duty cap charges (pacing.hpp).
#pragma once

#include "interruptible_sleep.hpp"

#include <chrono>

namespace sineblocks {

// On Linux the thread's CPU clock. On Windows, whose per-thread times are too coarse for a
// period, the time the worker spent awake: the library's clock less the time inside its sleeps,
// so that time the process spends stopped while the worker is awake counts as the worker's there.
// Either way the way into and out of each sleep counts. Read on the worker thread only. (The
// monitor's and the benchmark's thread_cpu_time reads the same Linux clock: they do not link the
// library's objects, and on Windows the two clocks differ.)
class worker_cpu_clock {
public:
  explicit worker_cpu_clock(const interruptible_sleep &sleep) : sleep_(sleep) {}
  std::chrono::nanoseconds now() const;

private:
  [[maybe_unused]] const interruptible_sleep &sleep_; // what Windows counts out
};

} // namespace sineblocks
